// Reads a scene value from an IFF file the way an application does, floor by floor: the IFF
// object layer walks the group; each data chunk's tag names a letter class, which reads its values
// and is wrapped in an envelope; the application keeps the values in a server, changes one, and
// the server tells its clients. Reads what dataWrite writes.
//   sceneRead FILE.iff
#include <foundation/foundation.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The application's object that owns the values: a server its viewers watch.
class Tscene : public TclientServer {
public:
    std::vector<Tdata> fValues;

    // Every change goes through here, so that no change goes unannounced.
    void changed() { notifyClients(TserverModifiedMsg()); }
};

// A viewer: hears of every change of the scene it watches.
class Tviewer : public Tclient {
public:
    void serverModified(TclientServer* server, const TserverMsg&) override {
        const Tscene& scene = *static_cast<Tscene*>(server);
        std::printf("viewer: the scene changed, %zu values\n", scene.fValues.size());
    }
};

// A tag's four characters, first character most significant.
std::string text(TiffTag tag) {
    std::string chars;
    for (int shift = 24; shift >= 0; shift -= 8)
        chars += char(tag.value() >> shift & 0xFF);
    return chars;
}

// What a value holds: the letters' classes are found by cast, numbers are inline.
void print(const Tdata& value) {
    TdataLetter* letter = value.letter();
    std::printf("%s %s:", text(value.tag()).c_str(), letter ? letter->typeName() : "number");
    if (!letter) {
        std::printf(" %g", value.doubleValue());
    } else if (auto* array = static_cast<TdataDoubleArray*>(letter->cast(TdataDoubleArrayTmeta))) {
        for (unsigned i = 0; i < array->length(); ++i)
            std::printf(" %g", (*array)[i]);
    } else if (auto* tuple = static_cast<Tdata3Double*>(letter->cast(Tdata3DoubleTmeta))) {
        for (unsigned i = 0; i < 3; ++i)
            std::printf(" %g", tuple->element(i));
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sceneRead FILE.iff\n");
        return 2;
    }
    TiffFile file;
    TiffTag group, type;
    if (!file.open(argv[1], "r") || file.beginReadGroup(&group, &type) != 0) {
        file.perror(argv[1]);
        return 1;
    }
    Tscene scene;
    for (;;) {
        TiffTag tag;
        int32_t size = 0;
        const void* data = file.getChunk(&tag, &size); // valid until the next read
        if (!data)
            break;
        // The tag picks the letter class (an unknown tag keeps its bytes as TdataUnknown).
        Tdata value;
        unsigned long remaining = static_cast<unsigned long>(size);
        if (value.readBinary(tag, remaining, data) != 0) {
            std::fprintf(stderr, "%s: chunk %s holds no value of its kind\n", argv[1],
                         text(tag).c_str());
            return 1;
        }
        print(value);
        scene.fValues.push_back(value);
    }
    if (file.error() != 1) { // 1: the group's end; anything else is a damaged file
        file.perror(argv[1]);
        return 1;
    }
    file.close();

    // A viewer watches the scene; the application doubles the first array's first element.
    Tviewer viewer;
    scene.addClient(&viewer);
    for (Tdata& value : scene.fValues) {
        if (value.letter() && value.letter()->cast(TdataDoubleArrayTmeta)) {
            value.makeWritable(); // copies the letter first if someone else writes it
            auto* weights = static_cast<TdataDoubleArray*>(value.letter());
            weights->array()[1] *= 2;
            std::printf("second weight now %g\n", (*weights)[1]);
            scene.changed();
            break;
        }
    }
    scene.removeClient(&viewer);
    return 0;
}
