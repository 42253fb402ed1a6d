// What Morvane asks of qpdf beyond its own API: the methods that the patches in cmake/ add. Every
// call to them is made here, so that a newer qpdf touches only this file and the patches. Against
// a qpdf without a patch, each falls back on qpdf's own API; cmake/README.md tells what each
// patch is for, and what a copy loses without it.
#pragma once

#include <qpdf/QPDF.hh>

namespace morvane {

// Has src, before it reads a file, leave the file's structure as the file has it, as qpdf 11
// did: a file without a page tree is opened, a damaged one's page tree is neither walked nor
// repaired while it is recovered, and a reference to an object the file lacks reads as a null
// that keeps that object's number, which is how the copy tells which object could not be read.
// Without the patch qpdf 12 reads as it does by default, and nothing stands in for it.
void preserveStructure(QPDF& src);

// Turns object og of src into a null and has qpdf give back the memory it took. Handles to it
// keep the null with its number, a reference to it read later is a null of that number too, and
// no object made later takes the number. Without the patch, the object is replaced with null: the
// same copy, in more memory.
void forgetObject(QPDF& src, QPDFObjGen og);

// Whether forgetObject gives the memory back: false where it falls back on replacing with null.
extern const bool kQpdfForgetsObjects;

}  // namespace morvane
