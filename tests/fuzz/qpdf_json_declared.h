// Included before everything in the fuzz build. clang (16 as 19) cannot compile qpdf 11's JSON.hh
// as C++20 against libstdc++ 12: a class nested in JSON holds a std::vector<JSON>, and clang
// checks the vector's constexpr destructor while JSON is still incomplete; g++ accepts it. The
// core never uses qpdf's JSON, so here the class is declared only and its header kept out by its
// own include guard.
#pragma once

#define JSON_HH
class JSON;
