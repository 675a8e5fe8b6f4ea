// The golden files of a test program: exact expected outputs kept in tests/<subsystem>/data/,
// whose directory the build passes in as FOUNDATION_TEST_DATA.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

namespace foundation::testing {

/// The whole text of the golden file `name`; a missing file fails the test and gives "".
inline std::string golden(const char* name) {
    std::ifstream file(std::string(FOUNDATION_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << "missing golden file " << name;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// `text` with every address written as "0x" and hexadecimal digits replaced by "@ADDRESS@", so
/// that dumps which print several addresses compare with a golden file.
inline std::string maskAddresses(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += "@ADDRESS@";
            for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]));
                 ++i) {
            }
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace foundation::testing
