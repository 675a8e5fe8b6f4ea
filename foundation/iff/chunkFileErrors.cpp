// The error code shared by the chunk-file library and the layers built on it, and the one table
// of their messages. The layers own ranges of codes; the table holds them all so that any code
// found in `ckerrno` can be explained.
#include <foundation/iff/chunkFile.h>

#include "foundation/platform/standardError.h"

#include <cerrno>
#include <cstring>

// Per thread: two threads working on their own files each read back their own failure. Constant
// initialisation (declared so in the header too) spares every use an initialisation check.
constinit thread_local int ckerrno = 0;

namespace {

struct Message {
    int fCode;
    const char* fText;
};

constexpr Message kMessages[] = {
    {0, "no error"},
    {1, "end of group or file"},
    {2, "parsing complete"},
    {3, "bad identifier"},
    {4, "IO aborted"},
    {5, "bad block"},
    {6, "corrupted file structure"},
    {7, "broken pipe"},
    {8, "file incomplete"},
    {9, "partial IO"},
    {10, "function not yet implemented"},
    {11, "not a file"},
    {12, "bad root block"},
    {13, "IO past block boundary"},
    {14, "unexpected block"},
    {15, "no end marker"},
    {16, "bad size"},
    {17, "bad pipe command"},
    {18, "bad end marker"},
    {19, "bad block end"},
    {20, "invalid function on a fifo"},
    {21, "bad file name"},
    {22, "alignment error"},
    {23, "bad compression format"},
    {24, "invalid access mode"},
    {25, "no current group"},
    {26, "no current chunk"},
    {27, "file in use"},
    {28, "unknown file size"},
    {29, "nested write"},
    {30, "nested read"},
    {31, "group header read"},
    {32, "chunk header read"},
    {33, "no memory"},
    {34, "illegal use of a reserved id"},
    {35, "marker not defined"},
    {40, "IO error"},
    {41, "host error"},
    {42, "bad function call"},
    {43, "filter command not found"},
    {44, "unknown file format"},
    {45, "bad file type"},
    {46, "unknown host"},
    {47, "internal break"},
    {48, "internal error"},
    // Images.
    {100, "no image in file"},
    {101, "not an image file"},
    {102, "unknown image format"},
    {103, "header already written"},
    {104, "no image header"},
    {105, "bad image header"},
    {106, "bad image size"},
    {107, "read/write after image end"},
    {108, "unknown compression mode"},
    {109, "bad image structure"},
    {110, "internal, zoom has no input buffer"},
    {111, "image converter not found"},
    {112, "unknown resampling function"},
    {113, "invalid operation - buffer not in memory"},
    {114, "buffers have different number of byte per pixel"},
    // Hypertext.
    {133, "no hypertext in file"},
    {134, "not an hypertext file"},
    {135, "no page defined in hypertext file"},
    {137, "link has no associated item"},
    {138, "hypertext converter not found"},
    // Models.
    {139, "no model in file"},
    {140, "not a model file"},
    {141, "unknown model format"},
    {142, "header already written"},
    {143, "no model header"},
    {144, "bad model header"},
    {145, "read/write after object end"},
    {146, "bad object structure"},
    {147, "model converter not found"},
    {148, "cannot convert model from pipe or memory"},
    {149, "file format not yet supported"},
    {150, "edge not linked to vertex"},
    {151, "bad polygon loop"},
    {152, "bad edge orientation"},
    {153, "attempt to link vertex to edge twice"},
    {154, "illegal edge subdivision"},
    {155, "polygon has no mormal"},
    {156, "objects have incompatible topologies"},
    {157, "objects have different number of child"},
    {158, "polygon triangulation failed"},
    {159, "incoherent break on edge or vertex"},
    // Widgets and devices.
    {203, "not a widget description file"},
    {204, "no widget in file"},
    {205, "widget converter not found"},
    {206, "widget parent undefined"},
    {207, "font converter not found"},
    {208, "not a font file"},
    {209, "invalid device number"},
    {210, "too many popdevs"},
    {211, "unqdevice called before qdevice"},
    // Expressions.
    {256, "undefined symbol"},
    {257, "division by zero"},
    {258, "overflow"},
    {259, "underflow"},
    {260, "unbalanced parenthesis"},
    {261, "syntax error"},
    {262, "illegal assignment"},
    {263, "assignment to a constant symbol"},
    {264, "constant name expected after const specifier"},
    {265, "missing colon between expressions"},
    {266, "else not associated with if"},
    {267, "do statement without while"},
    {268, "missing parenthesis"},
    {269, "missing comma between function arguments"},
    {270, "bad number of arguments"},
    {271, "invalid operation on a constant"},
    {272, "illegal use of non-constant expression"},
    {273, "internal, unknown ucode in compiled expression"},
    {274, "missing quotes"},
    {275, "missing braket"},
    {276, "string too long"},
    {277, "unterminated string"},
};

} // namespace

int CKerror() {
    return ckerrno;
}

const char* CKstrerror(int code) {
    if (code == 40)
        return std::strerror(errno);
    for (const Message& m : kMessages)
        if (m.fCode == code)
            return m.fText;
    return "unknown error code";
}

void CKperror(const char* prefix) {
    // After a success ckerrno may still hold where a reader stands (a group header was read, a
    // group or the file ended): that is nothing to report.
    if (ckerrno == 0 || ckerrno == 1 || ckerrno == 2 || ckerrno == 31)
        return;
    std::FILE* out = foundation::platform::errorStream();
    if (prefix && *prefix)
        std::fprintf(out, "%s : (%d) %s\n", prefix, ckerrno, CKstrerror(ckerrno));
    else
        std::fprintf(out, "Error %d : %s\n", ckerrno, CKstrerror(ckerrno));
}
