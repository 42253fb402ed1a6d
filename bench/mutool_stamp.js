// The MuPDF peer: appends a page-number content stream ("i/N" in Times-Roman) to every page and
// saves, with MuPDF's save options when given ("compress" recompresses every stream; none is its
// fastest configuration). Usage: mutool run mutool_stamp.js INPUT OUTPUT [SAVE_OPTIONS]
var doc = new PDFDocument(scriptArgs[0]);
var n = doc.countPages();
var font = doc.addObject({ Type: "Font", Subtype: "Type1", BaseFont: "Times-Roman" });
for (var i = 0; i < n; ++i) {
  var page = doc.findPage(i);
  // The resources in force: the page's own or the nearest ones up the page tree.
  var res = null;
  for (var node = page; node && node.isDictionary() && !res; node = node.Parent)
    if (node.Resources && node.Resources.isDictionary()) res = node.Resources;
  if (!res) {
    res = doc.newDictionary();
    page.Resources = res;
  }
  if (!res.Font || !res.Font.isDictionary()) res.Font = doc.newDictionary();
  res.Font.MorvFn = font;
  var stream = doc.addStream("q BT /MorvFn 14 Tf 297.64 28.35 Td (" + (i + 1) + "/" + n + ") Tj ET Q\n", null);
  var contents = page.Contents;
  if (contents.isArray()) {
    contents.push(stream);
  } else {
    var arr = doc.newArray();
    arr.push(contents);
    arr.push(stream);
    page.Contents = arr;
  }
}
doc.save(scriptArgs[1], scriptArgs[2] || "");
