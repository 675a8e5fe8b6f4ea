// Writes a small scene as an IFF file with nested groups through TiffFile, as an application
// built on the installed package would: a FORM holding a name, a LIST of two object FORMs (each
// with its name and a big-endian position) and an animation FORM with its frame range.
//   iffSample OUT.iff
#include <foundation/foundation.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr TiffTag kScene("SCEN"), kObjects("OBJS"), kObject("OBJT"), kPosition("POSN"),
    kAnimation("ANIM"), kFrames("FRMS");

// IFF numbers are big-endian whatever the machine.
int putBigEndian(TiffFile& file, TiffTag id, std::initializer_list<int32_t> values) {
    if (int rc = file.beginPut(id, int32_t(values.size() * 4)))
        return rc;
    for (int32_t value : values) {
        uint32_t word = uint32_t(value);
        if constexpr (std::endian::native == std::endian::little)
            word = TiffFile::swapWord(word);
        if (int rc = file.put(&word, 4))
            return rc;
    }
    return file.endPut();
}

// A name with its terminating zero byte, as the chunk library's text chunks are.
int putName(TiffFile& file, const char* name) {
    return file.putChunk(TiffTag::kNAME, int32_t(std::strlen(name) + 1), name);
}

int writeObject(TiffFile& file, const char* name, int32_t x, int32_t y, int32_t z) {
    if (int rc = file.beginWriteGroup(TiffTag::kFORM, kObject))
        return rc;
    if (int rc = putName(file, name))
        return rc;
    if (int rc = putBigEndian(file, kPosition, {x, y, z}))
        return rc;
    return file.endWriteGroup();
}

int writeScene(TiffFile& file) {
    if (int rc = file.beginWriteGroup(TiffTag::kFORM, kScene))
        return rc;
    if (int rc = putName(file, "sample scene"))
        return rc;
    if (int rc = file.beginWriteGroup(TiffTag::kLIST, kObjects))
        return rc;
    if (int rc = writeObject(file, "camera", 0, 150, -600))
        return rc;
    if (int rc = writeObject(file, "teapot", 25, 0, 40))
        return rc;
    if (int rc = file.endWriteGroup())
        return rc;
    if (int rc = file.beginWriteGroup(TiffTag::kFORM, kAnimation))
        return rc;
    if (int rc = putBigEndian(file, kFrames, {1, 250}))
        return rc;
    if (int rc = file.endWriteGroup())
        return rc;
    return file.endWriteGroup();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: iffSample OUT.iff\n");
        return 2;
    }
    TiffFile file;
    if (!file.open(argv[1], "w")) {
        file.perror(argv[1]);
        return 1;
    }
    const int rc = writeScene(file);
    if (rc != 0 || file.close() != 0) {
        std::fprintf(stderr, "%s: writing failed (%d)\n", argv[1], rc ? rc : file.error());
        return 1;
    }
    return 0;
}
