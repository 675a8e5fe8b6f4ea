// Writes typed data values into an IFF file, one chunk per value inside a FORM: each chunk is
// named by its value's tag ("DBL#" for a double array, "DBL3" for three doubles, "DBLE" for a
// number), so that a reader finds the class again from the tag alone.
//   dataWrite OUT.iff
#include <foundation/foundation.h>

#include <cstdio>

namespace {

constexpr TiffTag kScene("SCEN");

// Each value becomes one chunk: begun under the value's own tag, filled by the value, ended.
// The chunk library answers 0 or its error code; the value's writeBinary answers 0 or -1.
int writeValue(TiffFile& file, Tdata& value) {
    if (int rc = file.beginPut(value.tag(), -1)) // -1: the size is patched in at endPut
        return rc;
    if (value.writeBinary(file) != 0)
        return -1;
    return file.endPut();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dataWrite OUT.iff\n");
        return 2;
    }
    // A weight per vertex, a position and a plain number, as a scene keeps them.
    TdataDoubleArray weights;
    for (int i = 0; i < 5; ++i)
        weights.array().addLast(0.25 * i);
    Tdata values[] = {Tdata(weights), Tdata(Tdata3Double(1.5, -2.0, 40.0)), Tdata(0.5)};

    TiffFile file;
    if (!file.open(argv[1], "w")) {
        file.perror(argv[1]);
        return 1;
    }
    int rc = file.beginWriteGroup(TiffTag::kFORM, kScene);
    for (Tdata& value : values)
        if (rc == 0)
            rc = writeValue(file, value);
    if (rc == 0)
        rc = file.endWriteGroup();
    if (int closed = file.close(); rc == 0)
        rc = closed;
    if (rc != 0) {
        file.perror(argv[1]);
        return 1;
    }
    std::printf("wrote %zu values to %s\n", std::size(values), argv[1]);
    return 0;
}
