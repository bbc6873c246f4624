/*
 * Tests the Windows-style library and directory calls as they map onto shared objects and folders.
 * The cases cover the candidate paths a library name yields, loading a library and looking up its
 * function, and the error codes for missing, broken or bogus handles. They also cover directory
 * creation that makes only the last path component. Each failing call is followed at once by its
 * GetLastError check, because a later call may overwrite the code.
 */
#include "win/directory.h"
#include "win/library.h"
#include "win/module.h"
#include "win/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Library, LooksBesideTheExecutableThenInTheSystemSearch) {
    // A .dll name gives four candidates. The executable's folder comes first, trying the
    // lib-prefixed .so form before the name as given. The same two forms then follow bare, for the
    // system search.
    std::vector<std::string> expected = {"/opt/app/libHeliobank.so", "/opt/app/Heliobank.dll",
                                         "libHeliobank.so", "Heliobank.dll"};
    EXPECT_EQ(platform::libraryCandidates("Heliobank.dll", "/opt/app"), expected);
    // A name already in .so form is not rewritten, so only two candidates remain.
    expected = {"/opt/app/libm.so.6", "libm.so.6"};
    EXPECT_EQ(platform::libraryCandidates("libm.so.6", "/opt/app"), expected);
    // A name with a directory is looked for only there, with no executable-folder candidates. The
    // .DLL suffix is matched without regard to case: X.DLL becomes libX.so.
    expected = {"/lib/libX.so", "/lib/X.DLL"};
    EXPECT_EQ(platform::libraryCandidates("/lib/X.DLL", "/opt/app"), expected);
}

TEST(Library, LoadsALibraryBesideTheExecutableAndFindsItsFunction) {
    for (const char* name : {"OrrisTestLib.dll", "OrrisBare.dll"}) {
        HMODULE lib = LoadLibraryA(name);
        ASSERT_NE(lib, nullptr) << name;
        using Answer = int (*)();
        auto answer = reinterpret_cast<Answer>(GetProcAddress(lib, "orris_test_answer"));
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer(), 42);
        // A function the library does not export gives null and ERROR_PROC_NOT_FOUND.
        EXPECT_EQ(GetProcAddress(lib, "Tarnwell_INIT"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

        char path[4096];
        // The string is built from the n characters written. Its prefix must equal the
        // executable's directory, which shows that the copy beside the executable was loaded.
        DWORD n = GetModuleFileNameA(lib, path, sizeof path);
        EXPECT_EQ(std::string(path, n).substr(0, platform::executableDirectory().size()),
                  platform::executableDirectory());
        EXPECT_TRUE(FreeLibrary(lib));
    }
}

TEST(Library, AMissingOrBrokenLibraryGivesNull) {
    EXPECT_EQ(LoadLibraryA("NoSuchLibraryAnywhere.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryA("OrrisBroken.dll"), nullptr); // a text file named libOrrisBroken.so
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);

    // The address of a stack int is no library handle, so the lookup and the free both fail and
    // report ERROR_INVALID_HANDLE.
    int notALibrary = 0;
    EXPECT_EQ(GetProcAddress(&notALibrary, "orris_test_answer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(&notALibrary));
}

TEST(Directory, CreatesOnlyTheLastComponent) {
    TempDir dir;
    std::string data = dir.file("DATA");
    ASSERT_TRUE(CreateDirectoryA(data.c_str(), nullptr));
    EXPECT_TRUE(CreateDirectoryA((data + "/abc").c_str(), nullptr));
    // Creating the same directory a second time fails with ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(CreateDirectoryA((data + "/abc").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A missing parent is not created; the call fails with ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(CreateDirectoryA(dir.file("NODATA/abc").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}
