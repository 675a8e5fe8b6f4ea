// The golden files of a test program: exact expected outputs kept in tests/<subsystem>/data/,
// whose directory the build passes in as FOUNDATION_TEST_DATA.
#pragma once

#include <gtest/gtest.h>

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

} // namespace foundation::testing
