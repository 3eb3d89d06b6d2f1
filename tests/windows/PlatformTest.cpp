// The Windows platform layer on the system's own facilities: the registry, the environment,
// CreateProcessW's command line, the names Windows reserves, and its absolute path forms.

#include <gtest/gtest.h>

#include <sstream>

#include "app/MachineId.h"
#include "platform/Digest.h"
#include "platform/Files.h"
#include "platform/InstalledProgram.h"
#include "platform/MachineName.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Terminal.h"
#include "platform/windows/Win.h"
#include "support/TestSupport.h"

namespace BraskLauncher::platform {
namespace {

// Checks the platform functions through real system calls and compares the results with literal
// tables, or with a hash from this helper, which digests a text in one update and returns its hex
// form. Registry tests redirect a predefined root to a scratch key under the current user, write
// values there, call the code under test and lift the redirection afterwards. That redirection,
// the environment variables and the console's code page belong to the process or the console, not
// to one test, so what a test leaves changed is met by the next. Process tests start another
// program and judge it by its output file or its effect on the console.
std::string sha256_hex(std::string_view text) {
    Digest digest(HashKind::Sha256);
    digest.update(text);
    return digest.hex();
}

// The part before the first dot decides, whatever its case and with spaces before the dot dropped:
// "NUL.tar.gz" and "aux .txt" are reserved, "a.con" is not. One digit after COM counts, a
// superscript one included, but "COM10" is an ordinary name. A trailing dot or space makes a name
// reserved by itself.
TEST(WindowsPaths, reserved_names) {
    struct Case {
        const char* name;
        bool reserved;
    } cases[] = {
        {"CON", true},     {"con", true},      {"nul.txt", true},  {"NUL.tar.gz", true},
        {"com1", true},    {"LPT9.log", true}, {"aux .txt", true}, {"COM\u00B9", true},
        {"CONIN$", true},  {"name.", true},    {"name ", true},    {"console", false},
        {"COM10", false},  {"nul_x", false},   {"xnul", false},    {"a.con", false},
        {"giochi", false}, {".hidden", false}, {"run.exe", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_reserved_name(c.name), c.reserved) << c.name;
}

// A drive needs a letter, a colon and a separator, and a share needs both a server and a share
// name.
TEST(WindowsPaths, absolute_folder_forms) {
    for (const char* text : {"D:\\Giochi", "d:/giochi", "C:\\", "\\\\server\\share",
                             "\\\\server\\share\\x", "\\\\?\\D:\\Giochi", "\\\\.\\D:\\"}) {
        EXPECT_TRUE(is_absolute_folder_text(text)) << text;
    }
    // "D:Giochi" hangs on the current folder of drive D and "\Giochi" on the current drive, so
    // neither names one fixed place.
    for (const char* text :
         {"", "Giochi", "D:Giochi", "\\Giochi", "/giochi", "\\\\server", "\\\\server\\", "1:\\x"}) {
        EXPECT_FALSE(is_absolute_folder_text(text)) << text;
    }
}

TEST(WindowsPaths, known_folders_and_the_executable) {
    ASSERT_TRUE(config_dir());
    ASSERT_TRUE(data_dir());
    EXPECT_TRUE(config_dir()->is_absolute());
    auto self = executable_path();
    ASSERT_TRUE(self);
    // This ties the test to the name of the test program: renaming that build target means
    // changing the text here.
    EXPECT_EQ(self->filename(), "unit_tests.exe");
}

// The machine's own value, put back after the test.
class MachineGuidTest : public ::testing::Test {
  protected:
    // Opened below the redirected root, so it lands inside the scratch key.
    static constexpr const wchar_t* kKey = L"SOFTWARE\\Microsoft\\Cryptography";

    // HKEY_LOCAL_MACHINE is a scratch key of the current user for the test, so that the
    // machine's own value is never written, even on a real Windows machine.
    MachineGuidTest() {
        // The process id keeps two test programs running at once out of each other's key.
        m_scratch = L"Software\\Tandrel-test-" + std::to_wstring(::GetCurrentProcessId());
        HKEY scratch = nullptr;
        EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, m_scratch.c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &scratch, nullptr),
                  ERROR_SUCCESS);
        // The handle is tested first because a null one would tell the system to restore the real
        // root, and that call succeeds: the tests would then write to the machine's own key.
        m_overridden =
            scratch && ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch) == ERROR_SUCCESS;
        // The redirection outlives this handle; the key created below still lands in the scratch
        // key.
        if (scratch) ::RegCloseKey(scratch);
        // Without the redirection the next call would reach the real key, so m_key stays null and
        // SetUp skips the test.
        if (!m_overridden) return;
        EXPECT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0,
                                    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                                    &m_key, nullptr),
                  ERROR_SUCCESS);
    }
    ~MachineGuidTest() override {
        // Handles go first, then the redirection, then the scratch tree, which is named through
        // the current user's root and so is not affected by the redirected one.
        if (m_key) ::RegCloseKey(m_key);
        // A null key gives the root its normal meaning again for the tests that follow.
        if (m_overridden) ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_scratch.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, m_scratch.c_str());
    }
    void SetUp() override {
        // A skip here keeps the test body from running, so set is not reached with the null m_key
        // of a failed redirection.
        if (!m_overridden) GTEST_SKIP() << "the registry cannot be redirected here";
    }
    // Stores the bytes as given with no terminator added, so a test decides exactly how the value
    // ends. A failed assertion leaves this helper, not the test that called it.
    void set(DWORD type, const std::vector<BYTE>& data) {
        ASSERT_EQ(::RegSetValueExW(m_key, L"MachineGuid", 0, type, data.data(),
                                   static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
    // Passes on the characters as raw bytes, two for each: 15 characters become 30 bytes, with
    // just the NULs the caller put in.
    void set_text(DWORD type, std::wstring_view text) {
        std::vector<BYTE> data(reinterpret_cast<const BYTE*>(text.data()),
                               reinterpret_cast<const BYTE*>(text.data() + text.size()));
        set(type, data);
    }

    std::wstring m_scratch;
    // Decides both whether the test runs and whether the destructor has a redirection to lift.
    bool m_overridden = false;
    HKEY m_key = nullptr;
};

TEST_F(MachineGuidTest, read_from_the_registry_in_its_string_forms) {
    // The length is spelled out because a plain literal would stop at its first NUL: 13 characters
    // and 2 NULs make 15.
    set_text(REG_SZ, std::wstring(L"0F1E2D3C-guid\0\0", 15));
    EXPECT_EQ(installation_id(), "0F1E2D3C-guid");  // trailing NULs dropped
    set_text(REG_EXPAND_SZ, L"%SystemRoot%\\x");
    EXPECT_EQ(installation_id(), "%SystemRoot%\\x");  // not expanded
    // Three letters, a NUL, three letters and two NULs make 9. The inner NUL comes back as a line
    // break and the closing ones vanish.
    set_text(REG_MULTI_SZ, std::wstring(L"uno\0due\0\0", 9));
    EXPECT_EQ(installation_id(), "uno\ndue");
    // 3000 characters are 6000 bytes, stored without a terminator, so the reader has to go by the
    // size reported.
    std::wstring long_value(3000, L'x');  // longer than the first buffer
    set_text(REG_SZ, long_value);
    EXPECT_EQ(installation_id(), std::string(3000, 'x'));
    // The replacement character stands for the lone surrogate alone; the "z" after it must
    // survive.
    set_text(REG_SZ, std::wstring(L"\xD800z", 2));  // an unpaired surrogate
    EXPECT_EQ(installation_id(), "\uFFFDz");
}

TEST_F(MachineGuidTest, other_types_and_empty_text_fall_through_to_the_computer_name) {
    set(REG_DWORD, {1, 0, 0, 0});
    EXPECT_FALSE(installation_id());
    // A lone NUL is empty once trailing NULs are dropped, and empty text counts as no id.
    set_text(REG_SZ, std::wstring(L"\0", 1));
    EXPECT_FALSE(installation_id());

    // The registry still holds the lone NUL from above, which is what sends machine_id on to the
    // computer's name.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"COMPUTERNAME", L"SALOTTO"));
    EXPECT_EQ(app::machine_id(), sha256_hex("tandrel:SALOTTO"));
    // Set but empty differs from not set: the first hashes the bare prefix, the second puts
    // "unknown" after it.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"COMPUTERNAME", L""));
    EXPECT_EQ(computer_name(), "");
    EXPECT_EQ(app::machine_id(), sha256_hex("tandrel:"));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"COMPUTERNAME", nullptr));
    EXPECT_FALSE(computer_name());
    EXPECT_EQ(app::machine_id(), sha256_hex("tandrel:unknown"));
}

TEST(WindowsProcess, arguments_arrive_intact) {
    test::TempDir dir;
    const std::filesystem::path output = dir.path() / "args.txt";
    // Chosen for the quoting rules: an empty argument needs quotes to exist at all, backslashes
    // count differently before a quote, and "%PATH%" would change if a command shell stood in
    // between.
    const std::vector<std::string> args = {
        "plain",
        "two words",
        "",
        "quote\"inside",
        "trailing\\",
        "back\\\\\"slash",
        "tab\there",
        "caff\u00E8 \U0001F3AE",
        "\\\\server\\share\\",
        "%PATH%",
    };
    // The output file goes first, since the helper program takes it as its own argument and leaves
    // it out of what it writes.
    std::vector<std::string> all = {output.string()};
    all.insert(all.end(), args.begin(), args.end());
    auto child = start_process({.program = PRINT_ARGS, .args = all, .working_folder = dir.path()});
    ASSERT_TRUE(child) << child.error().message();
    // Polls for up to 500 times 10 ms, about 5 seconds, and the file is read only after the exit,
    // when it is complete.
    for (int i = 0; i < 500 && !child->has_exited(); ++i) ::Sleep(10);
    ASSERT_TRUE(child->has_exited());
    std::istringstream lines(test::read_file(output));
    std::vector<std::string> seen;
    // An empty argument comes back as an empty line, so it still counts. An argument holding a
    // line break could not be told from two.
    for (std::string line; std::getline(lines, line);) seen.push_back(line);
    EXPECT_EQ(seen, args);
}

TEST(WindowsProcess, a_missing_program_fails_to_start) {
    auto child = start_process({.program = "Z:\\nowhere\\game.exe", .working_folder = "."});
    EXPECT_FALSE(child);
    // The two functions answer in opposite senses: the result above is false on failure, while
    // this value is true.
    EXPECT_TRUE(start_program_detached("Z:\\nowhere\\tool.exe", "."));
    // Where the system cannot reach a program at a long path, its own words say why.
    const std::string deep =
        "C:\\" + std::string(200, 'a') + "\\" + std::string(200, 'b') + "\\game.exe";
    // The path has 3 + 200 + 1 + 200 + 9 = 413 characters, past the classic limit of 260, though
    // no single part exceeds 255.
    auto distant = start_process({.program = deep, .working_folder = "."});
    ASSERT_FALSE(distant);
    // Error codes are equal only when value and category both match, so a translated or generic
    // code would fail here.
    EXPECT_EQ(distant.error(), std::error_code(ERROR_FILENAME_EXCED_RANGE, std::system_category()));
    EXPECT_FALSE(error_text(distant.error()).empty());
}

// Run with a console by the windows_console test (under a pseudo-terminal, wine gives one).
TEST(WindowsConsole, a_console_is_switched_to_utf8_and_back) {
    DWORD mode = 0;
    // The mode can be read from a console handle only, so this asks whether either stream still
    // reaches a console; one of them is enough.
    if (!::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) &&
        !::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        // With no buffer the call returns the size needed, and 0 when the variable is not set.
        // Set, it turns a missing console from a skip into a failure.
        if (::GetEnvironmentVariableW(L"TANDREL_EXPECT_CONSOLE", nullptr, 0) == 0)
            GTEST_SKIP() << "standard output and error go to no console";
        FAIL() << "a console was expected";
    }
    // A page other than UTF-8 to start from, or the switch and the return could not be told apart.
    ASSERT_TRUE(::SetConsoleOutputCP(850));
    {
        // The inner block ends the object's life before the check for 850 below.
        Utf8Console console;
        EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    }
    EXPECT_EQ(::GetConsoleOutputCP(), 850u);
    // The command line leaves the shared console as it found it, whichever way it ends.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"no_such_command"}}) {
        // The program started shares this console, so a code page it failed to put back would show
        // here. One run asks for help, the other names an unknown command.
        test::run_program(TANDREL_CLI_EXE, args);
        EXPECT_EQ(::GetConsoleOutputCP(), 850u) << args[0];
    }
}

TEST(WindowsDigest, sha256_through_cng) {
    Digest digest(HashKind::Sha256);
    // Two updates must give the digest of "abc", which shows that the pieces are joined and not
    // hashed apart.
    digest.update("ab");
    digest.update("c");
    EXPECT_EQ(digest.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The uninstall entry the installer writes, in a scratch key given in place of the user's.
TEST(InstalledProgram, the_entry_of_the_updated_folder_shows_the_new_version) {
    const wchar_t* scratch_name = L"Software\\TandrelTests\\InstalledProgram";
    struct Case {
        const char* what;
        const wchar_t* location;  // nullptr: no entry
        const wchar_t* expected;  // DisplayVersion afterwards; nullptr: still no entry
    };
    const Case cases[] = {
        {"this folder, written differently", L"C:\\Users\\Gioca\\AppData\\Local\\Programs\\Tandrel",
         L"2.1.0"},
        {"another installation", L"D:\\Giochi\\Tandrel", L"2.0.0"},
        {"no entry", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratch_name);
        // The scratch key is opened before the redirection, while the current user's root still
        // means the real one.
        HKEY scratch = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, scratch_name, 0, nullptr, 0, KEY_ALL_ACCESS,
                                    nullptr, &scratch, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, scratch), ERROR_SUCCESS);
        // With no location nothing is written, and the function under test must not make an entry
        // of its own.
        if (c.location) {
            HKEY entry = nullptr;
            ::RegCreateKeyExW(HKEY_CURRENT_USER, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &entry, nullptr);
            // Both values go through the redirected root, and their sizes count the closing NUL,
            // as REG_SZ data should.
            for (auto [name, value] : {std::pair{L"InstallLocation", c.location},
                                       std::pair{L"DisplayVersion", L"2.0.0"}}) {
                ::RegSetValueExW(entry, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                 static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
            }
            ::RegCloseKey(entry);
        }
        // The folder differs from the first entry in case, in its slashes and in the slash at its
        // end, yet must be taken for the same one. The entry on drive D must keep 2.0.0.
        record_installed_version("c:/users/gioca/appdata/local/programs/tandrel/", "2.1.0");
        wchar_t version[64] = L"";
        // The size is in bytes, 128 for 64 wide characters.
        DWORD bytes = sizeof(version);
        // The status is kept and judged after the cleanup, so the root is already restored when a
        // failure is reported.
        LSTATUS read = ::RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion",
                                      RRF_RT_REG_SZ, nullptr, version, &bytes);
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegCloseKey(scratch);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, scratch_name);
        if (c.expected) {
            EXPECT_EQ(read, ERROR_SUCCESS) << c.what;
            EXPECT_STREQ(version, c.expected) << c.what;
        } else {
            EXPECT_NE(read, ERROR_SUCCESS) << c.what << ": no entry is made";
        }
    }
}

}  // namespace
}  // namespace BraskLauncher::platform
