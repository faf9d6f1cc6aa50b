// The host's registry behind the "ADVAPI32" exports.
#include "host/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The registry is shared by the process, so it is emptied before and after each case.
class HostRegistry : public testing::Test {
protected:
    void SetUp() override { host::registryClear(); }
    void TearDown() override { host::registryClear(); }
};

TEST_F(HostRegistry, OpensKeysThatExistWithoutRegardToCase) {
    // Setting one value creates every key along the path, which is why "Software" and
    // "Software\\Brimlux" can be opened below.
    host::registrySetString(host::kRegLocalMachine, "Software\\Brimlux\\Velmora", "CD", "/media/disc");
    struct Case {
        host::RegistryKey root;
        const char* path;
        int32_t result;
    };
    // Paths match part by part: "Software\\Brim" is not found although a longer name begins with
    // it, while a backslash at the end is ignored. An unknown root is an invalid handle, not a
    // missing key.
    const Case cases[] = {
        {host::kRegLocalMachine, "Software\\Brimlux\\Velmora", host::kRegSuccess},
        {host::kRegLocalMachine, "SOFTWARE\\brimlux\\VELMORA\\", host::kRegSuccess},
        {host::kRegLocalMachine, "Software\\Brimlux", host::kRegSuccess},
        {host::kRegLocalMachine, "Software\\Brimlux\\Velmora\\More", host::kRegNotFound},
        {host::kRegLocalMachine, "Software\\Brim", host::kRegNotFound},
        {host::kRegCurrentUser, "Software\\Brimlux\\Velmora", host::kRegNotFound},
        {0x1234u, "Software", host::kRegInvalidHandle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        host::RegistryKey key = 0;
        EXPECT_EQ(host::regOpenKeyEx(c.root, c.path, 0, 0, &key), c.result);
        if (c.result == host::kRegSuccess) {
            EXPECT_EQ(host::regCloseKey(key), host::kRegSuccess);
        }
    }
    // The key exists, so the refusal is due to the null result pointer alone.
    EXPECT_EQ(host::regOpenKeyEx(host::kRegLocalMachine, "Software", 0, 0, nullptr), host::kRegInvalidParameter);

    // A key opened below an open key.
    host::RegistryKey software = 0, velmora = 0;
    ASSERT_EQ(host::regOpenKeyEx(host::kRegLocalMachine, "Software", 0, 0, &software), host::kRegSuccess);
    // The path is taken relative to the open key. Both handles are closed on their own: closing
    // the lower one leaves the upper valid, and closing it twice is refused.
    ASSERT_EQ(host::regOpenKeyEx(software, "Brimlux\\Velmora", 0, 0, &velmora), host::kRegSuccess);
    EXPECT_NE(software, velmora);
    EXPECT_EQ(host::regCloseKey(velmora), host::kRegSuccess);
    EXPECT_EQ(host::regCloseKey(velmora), host::kRegInvalidHandle);
    EXPECT_EQ(host::regCloseKey(software), host::kRegSuccess);
}

// The size is the buffer's room on the way in and the value's length on the way out, with the
// terminating null counted: 11 characters make 12 bytes.
TEST_F(HostRegistry, QueriesTextValuesWithTheSystemsSizeRules) {
    host::registrySetString(host::kRegLocalMachine, "Software\\Brimlux\\Velmora", "CD", "/media/disc");
    host::RegistryKey key = 0;
    ASSERT_EQ(host::regOpenKeyEx(host::kRegLocalMachine, "Software\\Brimlux\\Velmora", 0, 0, &key),
              host::kRegSuccess);
    const uint32_t needed = static_cast<uint32_t>(std::strlen("/media/disc") + 1);

    uint32_t type = 0, size = 0;
    // Null data asks for type and size only. Value names, like key names, ignore case.
    EXPECT_EQ(host::regQueryValueEx(key, "cd", nullptr, &type, nullptr, &size), host::kRegSuccess);
    EXPECT_EQ(type, host::kRegString);
    EXPECT_EQ(size, needed);

    uint8_t small[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    size = sizeof small;
    // Four bytes of room are too few for 12, so the call fails but still reports the size to
    // allocate.
    EXPECT_EQ(host::regQueryValueEx(key, "CD", nullptr, &type, small, &size), host::kRegMoreData);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(small[0], 0xAA);  // nothing written into a buffer too small

    uint8_t data[64] = {};
    // The failed call left 12 here, so the room has to be stated again before each query.
    size = sizeof data;
    EXPECT_EQ(host::regQueryValueEx(key, "CD", nullptr, &type, data, &size), host::kRegSuccess);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data)), "/media/disc");
    EXPECT_EQ(size, needed);

    EXPECT_EQ(host::regQueryValueEx(key, "Other", nullptr, &type, data, &size), host::kRegNotFound);
    // Data without a size is refused, since the buffer's room would be unknown.
    EXPECT_EQ(host::regQueryValueEx(key, "CD", nullptr, &type, data, nullptr), host::kRegInvalidParameter);
    uint32_t reserved = 0;
    // The reserved argument must be null; even a pointer to a zero is refused.
    EXPECT_EQ(host::regQueryValueEx(key, "CD", &reserved, &type, data, &size), host::kRegInvalidParameter);
    EXPECT_EQ(host::regCloseKey(key), host::kRegSuccess);
    // The same query that succeeded above now fails, as closing ended the handle.
    EXPECT_EQ(host::regQueryValueEx(key, "CD", nullptr, &type, data, &size), host::kRegInvalidHandle);
}

TEST_F(HostRegistry, AnEmptyRegistryHasNoKeyOfTheGame) {
    host::RegistryKey key = 0;
    // The root itself is valid even when nothing is stored, so the answer is "not found" and not
    // an invalid handle.
    EXPECT_EQ(host::regOpenKeyEx(host::kRegLocalMachine, "Software\\Brimlux\\Velmora", 0, 0, &key),
              host::kRegNotFound);
}

}  // namespace
