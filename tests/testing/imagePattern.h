// A synthetic image pattern and the netpbm formats around it, for tests that hand images to other
// programs (ImageMagick, netpbm) and compare what comes back: every sample of the pattern differs
// from its neighbours and from the other channels, 16-bit samples are not multiples of 257 (so a
// tool cannot quietly store them in 8 bits), and alpha is neither all opaque nor all clear.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace foundation::testing {

/// The pattern's sample of channel `c` at (x, y), 0..maxval; row 0 is the top row.
inline uint32_t patternSample(int x, int y, int c, uint32_t maxval) {
    const uint32_t v =
        uint32_t(x) * 37u + uint32_t(y) * 91u + uint32_t(c) * 53u + uint32_t(x * y) * 7u + 3u;
    if (maxval == 255)
        return (v * 5u) % 256u;
    return (v * 1031u + 17u) % 65536u;
}

/// A decoded netpbm image: samples row by row, `depth` per pixel.
struct PamImage {
    int width = 0;
    int height = 0;
    int depth = 0;
    uint32_t maxval = 0;
    std::vector<uint32_t> samples;
    uint32_t at(int x, int y, int c) const {
        return samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(depth) + size_t(c)];
    }
};

/// The pattern with `depth` channels (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA).
inline PamImage patternImage(int width, int height, int depth, uint32_t maxval) {
    PamImage image{width, height, depth, maxval, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < depth; ++c)
                image.samples.push_back(patternSample(x, y, c, maxval));
    return image;
}

/// The image as a netpbm file: P5/P6 for 1 and 3 channels when `plain` (for the netpbm
/// programs that read only those), else P7 with its tuple type.
inline std::string encodeNetpbm(const PamImage& image, bool plain) {
    std::string out;
    const bool pnm = plain && (image.depth == 1 || image.depth == 3);
    if (pnm) {
        out = std::string(image.depth == 1 ? "P5\n" : "P6\n") + std::to_string(image.width) + " " +
              std::to_string(image.height) + "\n" + std::to_string(image.maxval) + "\n";
    } else {
        static const char* const types[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
        out = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " +
              std::to_string(image.height) + "\nDEPTH " + std::to_string(image.depth) +
              "\nMAXVAL " + std::to_string(image.maxval) + "\nTUPLTYPE " + types[image.depth - 1] +
              "\nENDHDR\n";
    }
    for (const uint32_t v : image.samples) {
        if (image.maxval > 255)
            out.push_back(char(v >> 8));
        out.push_back(char(v & 0xFF));
    }
    return out;
}

inline void writeNetpbm(const std::string& path, const PamImage& image, bool plain) {
    std::ofstream(path, std::ios::binary) << encodeNetpbm(image, plain);
}

/// Decodes a binary netpbm file (P5, P6 or P7); an image of width 0 when it is none.
inline PamImage decodeNetpbm(const std::string& bytes) {
    PamImage image;
    size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            } else if (bytes[pos] == ' ' || bytes[pos] == '\n' || bytes[pos] == '\r' ||
                       bytes[pos] == '\t') {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto word = [&] {
        skipSpace();
        std::string w;
        while (pos < bytes.size() && bytes[pos] != ' ' && bytes[pos] != '\n' &&
               bytes[pos] != '\r' && bytes[pos] != '\t')
            w.push_back(bytes[pos++]);
        return w;
    };
    auto number = [&] {
        const std::string w = word();
        return w.empty() || w.find_first_not_of("0123456789") != std::string::npos ? 0L
                                                                                   : std::stol(w);
    };
    const std::string magic = word();
    if (magic == "P5" || magic == "P6") {
        image.depth = magic == "P5" ? 1 : 3;
        image.width = int(number());
        image.height = int(number());
        image.maxval = uint32_t(number());
        ++pos; // the single white-space byte before the samples
    } else if (magic == "P7") {
        for (;;) {
            const std::string key = word();
            if (key.empty())
                return {};
            if (key == "ENDHDR")
                break;
            if (key == "WIDTH")
                image.width = int(number());
            else if (key == "HEIGHT")
                image.height = int(number());
            else if (key == "DEPTH")
                image.depth = int(number());
            else if (key == "MAXVAL")
                image.maxval = uint32_t(number());
            else if (key == "TUPLTYPE")
                word();
        }
        ++pos;
    } else {
        return {};
    }
    const size_t count = size_t(image.width) * size_t(image.height) * size_t(image.depth);
    const size_t bytesPer = image.maxval > 255 ? 2 : 1;
    if (image.width <= 0 || image.height <= 0 || image.depth <= 0 || image.maxval == 0 ||
        bytes.size() < pos + count * bytesPer)
        return {};
    image.samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos + i * bytesPer);
        image.samples[i] = bytesPer == 2 ? (uint32_t(p[0]) << 8) | p[1] : p[0];
    }
    return image;
}

} // namespace foundation::testing
