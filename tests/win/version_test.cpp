/*
 * Tests reading version blocks: the stamped executable's fixed file information, truncated blocks,
 * files without a block and their distinct errors, and the module path calls. versionSuffix walks
 * the size, fetch and query sequence in turn, returning empty text at any failed step.
 */
#include "win/module.h"
#include "win/tempdir.h"
#include "win/version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The title suffix as the control program builds it from an executable's version block.
std::string versionSuffix(const std::string& file) {
    // Starts nonzero so the check below shows the size call writes 0 to it.
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) {
        return "";
    }
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(file.c_str(), handle, size, data.data())) {
        return "";
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    // The root query "\\" gives the fixed information; a zero length or a wrong signature counts
    // as no version.
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<LPVOID*>(&info), &len) || len == 0 ||
        info->dwSignature != 0xFEEF04BD) {
        return "";
    }
    char text[64];
    std::snprintf(text, sizeof text, " - %d.%d.%d.%d", HIWORD(info->dwFileVersionMS),
                  LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                  LOWORD(info->dwFileVersionLS));
    return text;
}

} // namespace

TEST(Version, AStampedExecutableCarriesTheProjectVersion) {
    EXPECT_EQ(versionSuffix(VERSION_STAMPED_EXE), " - " ORRIS_VERSION_TEXT);

    DWORD size = GetFileVersionInfoSizeA(VERSION_STAMPED_EXE, nullptr);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(VERSION_STAMPED_EXE, 0, size, data.data()));
    LPVOID p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", &p, &len));
    // The root value is exactly one VS_FIXEDFILEINFO, and file and product versions both carry the
    // project version.
    EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    auto* info = static_cast<VS_FIXEDFILEINFO*>(p);
    EXPECT_EQ(info->dwFileVersionMS, ORRIS_VERSION_MS);
    EXPECT_EQ(info->dwFileVersionLS, ORRIS_VERSION_LS);
    EXPECT_EQ(info->dwProductVersionMS, ORRIS_VERSION_MS);
    // The stamped block yields nothing for this string path, so the query fails.
    EXPECT_FALSE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904b0\\FileVersion", &p, &len));

    // A block cut short no longer yields the fixed information.
    std::vector<char> cut(20);
    // Copying only the first 20 bytes still succeeds; the query on the short copy must then fail.
    ASSERT_TRUE(GetFileVersionInfoA(VERSION_STAMPED_EXE, 0, 20, cut.data()));
    EXPECT_FALSE(VerQueryValueA(cut.data(), "\\", &p, &len));
}

TEST(Version, FilesWithoutTheBlockFail) {
    TempDir dir;
    dir.write("notes.txt", "not an executable at all");
    struct Case {
        std::string file;
        DWORD error;
    } cases[] = {
        {platform::executablePath(), ERROR_RESOURCE_DATA_NOT_FOUND}, // this test: an unstamped ELF file
        {dir.file("notes.txt"), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {dir.file("missing"), ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Each kind of file fails the size call with 0 and its own last error: an ELF file without
        // resource data, a text file, and a missing path.
        EXPECT_EQ(GetFileVersionInfoSizeA(c.file.c_str(), nullptr), 0u) << c.file;
        EXPECT_EQ(GetLastError(), c.error) << c.file;
        char buf[256];
        EXPECT_FALSE(GetFileVersionInfoA(c.file.c_str(), 0, sizeof buf, buf));
        EXPECT_EQ(versionSuffix(c.file), "");
    }
}

TEST(Module, GivesTheExecutablesPath) {
    char buf[4096];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    ASSERT_GT(n, 0u);
    std::string path(buf, n);
    EXPECT_EQ(path, platform::executablePath());
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "test_win_version");
    EXPECT_EQ(platform::executableDirectory(), path.substr(0, path.rfind('/')));

    char small[5];
    // With a 5-byte buffer the path is cut to 4 characters plus terminator, the buffer size is
    // returned, and the last error is ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), path.substr(0, 4));
}
