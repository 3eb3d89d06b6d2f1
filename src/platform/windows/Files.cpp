#include "platform/Files.h"

#include <random>
#include <string>
#include <utility>

#include "platform/windows/Nt.h"
#include "platform/windows/Win.h"

namespace BraskLauncher::platform {
namespace {

using win::last_error;

// Six characters for a fresh name, as mkstemp and mkdtemp give elsewhere. Lower case only: names
// differing in case alone are the same name on Windows.
std::wstring random_suffix() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    std::wstring suffix;
    uint64_t bits = random();
    for (int i = 0; i < 6; ++i, bits /= 36) suffix += kDigits[bits % 36];
    return suffix;
}

// A handle closed when it goes; INVALID_HANDLE_VALUE (a failed CreateFileW) holds nothing.
class Opened {
  public:
    explicit Opened(HANDLE handle) : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    ~Opened() {
        if (m_handle) ::CloseHandle(m_handle);
    }
    explicit operator bool() const { return m_handle != nullptr; }
    HANDLE get() const { return m_handle; }
    HANDLE& slot() { return m_handle; }
    HANDLE release() { return std::exchange(m_handle, nullptr); }

  private:
    HANDLE m_handle;
};

// Opens a path for reading; a folder opens too (FILE_FLAG_BACKUP_SEMANTICS), to be told apart.
HANDLE open_for_reading(const std::filesystem::path& path, DWORD flags = 0) {
    return ::CreateFileW(path.c_str(), GENERIC_READ, nt::kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Security attributes for a new file or folder: inherited from its folder, or the owner's only.
std::expected<SECURITY_ATTRIBUTES, std::error_code> security_for(bool owner_only) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (owner_only) {
        auto own = win::owner_only_security();
        if (!own) return std::unexpected(own.error());
        attributes.lpSecurityDescriptor = *own;
    }
    return attributes;
}

// The attributes of what stands at `path` (a link's own), or 0 when nothing does.
DWORD existing_attributes(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
}

// Removes a link standing at `path` (the link, not what it points to); anything else stays.
std::error_code remove_link(const std::filesystem::path& path) {
    Opened entry(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, nt::kShareAll, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry) {
        const DWORD code = ::GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? std::error_code() : win::to_error(code);
    }
    FILE_ATTRIBUTE_TAG_INFO info;
    if (auto error = nt::attributes(entry.get(), info)) return error;
    if (!nt::is_link(info)) return {};
    return nt::mark_deleted(entry.get());
}

}  // namespace

std::error_code replace_file(const std::filesystem::path& path, std::string_view bytes,
                             FileAccess access) {
    auto security = security_for(access == FileAccess::OwnerOnly);
    if (!security) return security.error();
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : L".";
    Opened folder(open_for_reading(parent));
    if (!folder) return last_error();
    std::wstring temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 100 && created == INVALID_HANDLE_VALUE; ++tries) {
        temp = path.wstring() + L"." + random_suffix();
        created = ::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, &*security, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            return last_error();
    }
    Opened file(created);
    if (!file) return std::make_error_code(std::errc::file_exists);
    std::error_code error = win::write_all(file.get(), bytes);
    if (!error && !::FlushFileBuffers(file.get())) error = last_error();
    // Renamed by handle: with POSIX semantics a target that another program has open (a second
    // launcher reading the settings) is replaced too, where MoveFileExW refuses.
    if (!error) {
        const std::wstring name = path.filename().wstring();
        error = win::while_busy([&] { return nt::rename(file.get(), folder.get(), name); });
    }
    if (error) (void)nt::mark_deleted(file.get());
    return error;
}

std::expected<OutputFile, std::error_code> OutputFile::create(const std::filesystem::path& path,
                                                              Kind kind, bool replace_link) {
    // Windows has no execute bit: Executable is Regular here (see Folder::stage_file).
    const bool owner_only = kind == Kind::Private;
    auto security = security_for(owner_only);
    if (!security) return std::unexpected(security.error());
    if (replace_link) {
        if (auto error = remove_link(path)) return std::unexpected(error);
    }
    // With `replace_link` the file is opened as itself, so a link made since is not written
    // through: it is found below and refused.
    const DWORD flags = replace_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    // Overwriting a hidden or system file takes those attributes given again; without them
    // Windows answers "access denied".
    const DWORD kept = existing_attributes(path) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    DWORD error_code = ERROR_SUCCESS;
    HANDLE opened = INVALID_HANDLE_VALUE;
    (void)win::while_busy([&] {
        opened = ::CreateFileW(path.c_str(),
                               GENERIC_WRITE | FILE_READ_ATTRIBUTES | (owner_only ? WRITE_DAC : 0),
                               FILE_SHARE_READ | FILE_SHARE_DELETE, &*security, CREATE_ALWAYS,
                               (kept ? kept : FILE_ATTRIBUTE_NORMAL) | flags, nullptr);
        error_code = ::GetLastError();
        return opened == INVALID_HANDLE_VALUE ? win::to_error(error_code) : std::error_code();
    });
    Opened file(opened);
    if (!file) return std::unexpected(win::to_error(error_code));
    const bool existed = error_code == ERROR_ALREADY_EXISTS;
    if (replace_link) {
        FILE_ATTRIBUTE_TAG_INFO info;
        if (auto error = nt::attributes(file.get(), info)) return std::unexpected(error);
        if (nt::is_link(info))
            return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    // An existing file keeps its ACL on opening; a private one is made private now.
    if (owner_only && existed &&
        !::SetKernelObjectSecurity(file.get(), DACL_SECURITY_INFORMATION,
                                   security->lpSecurityDescriptor)) {
        return std::unexpected(last_error());
    }
    return OutputFile(file.release());
}

std::expected<std::filesystem::path, std::error_code> make_private_folder(
    const std::filesystem::path& parent, std::string_view prefix) {
    auto security = security_for(true);
    if (!security) return std::unexpected(security.error());
    const std::wstring stem = win::widen(prefix);
    for (int tries = 0; tries < 100; ++tries) {
        std::filesystem::path path = parent / (stem + random_suffix());
        // CreateDirectoryW fails on an existing name: the folder is always a new one, ours.
        if (::CreateDirectoryW(path.c_str(), &*security)) return path;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(last_error());
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::filesystem::path temp_folder() {
    // GetTempPathW honours TMP, then TEMP, then USERPROFILE, as TMPDIR is honoured elsewhere.
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD n = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n > buffer.size()) {
        buffer.resize(n);
        n = ::GetTempPathW(n, buffer.data());
    }
    if (n == 0 || n > buffer.size()) return std::filesystem::path(L"C:\\Windows\\Temp");
    buffer.resize(n);
    std::filesystem::path path(buffer);
    // "C:\Users\me\AppData\Local\Temp\" without its final separator, unless it is a root.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

bool running_program_can_be_replaced() {
    return false;
}

std::error_code rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
    return win::while_busy([&] {
        return ::MoveFileExW(from.c_str(), to.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? std::error_code()
                   : last_error();
    });
}

bool same_entry_name(std::string_view a, std::string_view b) {
    const std::wstring wide_a = win::widen(a), wide_b = win::widen(b);
    return ::CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                                  static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

std::error_code add_name(const std::filesystem::path& existing,
                         const std::filesystem::path& new_name) {
    if (!::CreateHardLinkW(new_name.c_str(), existing.c_str(), nullptr)) return last_error();
    return {};
}

bool is_runnable_program(const std::filesystem::path& path) {
    // Opened as itself: a link is never a program here, whatever it points to.
    Opened file(::CreateFileW(path.c_str(), GENERIC_READ, nt::kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_ATTRIBUTE_TAG_INFO info;
    if (!file || nt::attributes(file.get(), info) || nt::is_link(info) ||
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        ::GetFileType(file.get()) != FILE_TYPE_DISK ||
        nt::open_content(file.slot(), info, {GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE})) {
        return false;
    }
    // A program of Windows starts with "MZ" (which an empty file does not).
    char head[2] = {};
    DWORD n = 0;
    return ::ReadFile(file.get(), head, sizeof head, &n, nullptr) && n == 2 && head[0] == 'M' &&
           head[1] == 'Z';
}

namespace {

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                            uint64_t limit, DWORD flags) {
    Opened file(open_for_reading(path, flags));
    if (!file) return std::unexpected(last_error());
    if (flags & FILE_FLAG_OPEN_REPARSE_POINT) {
        // Opened as itself: a link is refused; a file the system compressed, deduplicated or
        // keeps in a cloud is a reparse point too, read through the filter that gives its content.
        FILE_ATTRIBUTE_TAG_INFO info;
        if (auto error = nt::attributes(file.get(), info)) return std::unexpected(error);
        if (nt::is_link(info))
            return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
        if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            if (auto error = nt::open_content(file.slot(), info,
                                              {GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE}))
                return std::unexpected(error);
        }
    }
    FILE_STANDARD_INFO standard;
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (!::GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard))
        return std::unexpected(last_error());
    if (standard.Directory) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    std::string bytes;
    char block[65536];
    while (true) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), block, sizeof block, &n, nullptr))
            return std::unexpected(last_error());
        if (n == 0) return bytes;
        if (bytes.size() + n > limit)
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        bytes.append(block, n);
    }
}

}  // namespace

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                      uint64_t limit) {
    return read_whole_file(path, limit, 0);
}

std::expected<std::string, std::error_code> read_protected_file(const std::filesystem::path& path,
                                                                uint64_t limit) {
    return read_whole_file(path, limit, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::error_code check_readable(const std::filesystem::path& path) {
    Opened file(open_for_reading(path));
    return file ? std::error_code() : last_error();
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)) {}

OutputFile::~OutputFile() {
    (void)close();
}

std::error_code OutputFile::write(std::string_view bytes) {
    return win::write_all(m_handle, bytes);
}

std::error_code OutputFile::close() {
    if (!m_handle) return {};
    return ::CloseHandle(std::exchange(m_handle, kNoHandle)) ? std::error_code() : last_error();
}

namespace {

// The Windows error whose text is shown for an error: its own, and for a file held by another
// program the system's words for a sharing violation (in the user's language); 0 for none.
DWORD windows_error_for(const std::error_code& error) {
    if (error.category() == std::system_category()) return static_cast<DWORD>(error.value());
    if (error == std::errc::device_or_resource_busy) return ERROR_SHARING_VIOLATION;
    return 0;
}

}  // namespace

std::string error_text(const std::error_code& error) {
    // Windows' own numbers get Windows' own text, in the user's language.
    if (const DWORD code = windows_error_for(error)) {
        wchar_t* text = nullptr;
        DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (n != 0) {
            std::wstring_view message(text, n);
            while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
                message.remove_suffix(1);
            std::string result = win::narrow(message);
            ::LocalFree(text);
            return result;
        }
    }
    return error.message();
}

std::string errno_text(int error_number) {
    return error_text({error_number, std::generic_category()});
}

}  // namespace BraskLauncher::platform
