#pragma once

// Small Windows helpers shared by the Windows files of the platform layer: text conversion
// (UTF-8 everywhere in the program, UTF-16 at every Windows call) and errors.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Windows headers that need windows.h before them.
#include <sddl.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace BraskLauncher::platform::win {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
inline std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
inline std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                          nullptr, nullptr);
    return bytes;
}

// A Windows error as the rest of the program compares errors: the system's errors that have a
// portable meaning become that meaning (no such file, no space, a link in the way...), the others
// keep their Windows number.
inline std::error_code to_error(DWORD code) {
    using std::errc;
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return std::make_error_code(errc::no_such_file_or_directory);
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return std::make_error_code(errc::permission_denied);
        // Another program holds the file without sharing it: often only for a moment (an
        // antivirus scanning a fresh file, the search indexer, backup software).
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return std::make_error_code(errc::device_or_resource_busy);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return std::make_error_code(errc::file_exists);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::make_error_code(errc::no_space_on_device);
        case ERROR_NOT_SAME_DEVICE:
            return std::make_error_code(errc::cross_device_link);
        case ERROR_DIRECTORY:
            return std::make_error_code(errc::not_a_directory);
        case ERROR_DIR_NOT_EMPTY:
            return std::make_error_code(errc::directory_not_empty);
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return std::make_error_code(errc::filename_too_long);
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
            return std::make_error_code(errc::invalid_argument);
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return std::make_error_code(errc::not_enough_memory);
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
            return std::make_error_code(errc::executable_format_error);
        case ERROR_CANT_ACCESS_FILE:
        case ERROR_CANT_RESOLVE_FILENAME:
        case ERROR_REPARSE_TAG_INVALID:
            return std::make_error_code(errc::too_many_symbolic_link_levels);
        default:
            return {static_cast<int>(code), std::system_category()};
    }
}

inline std::error_code last_error() {
    return to_error(::GetLastError());
}

inline bool is_busy(const std::error_code& error) {
    return error == std::errc::device_or_resource_busy;
}
template <class T>
bool is_busy(const std::expected<T, std::error_code>& result) {
    return !result && is_busy(result.error());
}

// Runs `operation` (a rename, a delete, an open for writing) again while another program holds
// the file without sharing it, waiting a little longer each time: about 2.5 s in all, which
// outlasts an antivirus scan or the indexer's read of a fresh file. Then the last answer stands.
template <class Operation>
auto while_busy(Operation&& operation) -> decltype(operation()) {
    static constexpr DWORD kWaits[] = {10, 20, 40, 80, 160, 320, 640, 640, 640};
    for (DWORD wait : kWaits) {
        auto result = operation();
        if (!is_busy(result)) return result;
        ::Sleep(wait);
    }
    return operation();
}

// Writes all of the bytes (WriteFile takes at most 4 GiB at a time).
inline std::error_code write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD n = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(file, bytes.data(), chunk, &n, nullptr)) return last_error();
        if (n == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(n);
    }
    return {};
}

// A security descriptor that lets in the current user alone, and is inherited by what is made
// inside a folder: the owner-only modes of other systems. The user's own SID is named rather than
// "owner rights", which would follow the owner when an administrator takes the file over. Made
// once; it lives as long as the program.
inline std::expected<PSECURITY_DESCRIPTOR, std::error_code> owner_only_security() {
    static const auto made = []() -> std::expected<PSECURITY_DESCRIPTOR, std::error_code> {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return std::unexpected(last_error());
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned long long> buffer(size / sizeof(unsigned long long) + 1);
        const bool known = ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
        const std::error_code error = known ? std::error_code() : last_error();
        ::CloseHandle(token);
        if (!known) return std::unexpected(error);
        wchar_t* sid = nullptr;
        if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
            return std::unexpected(last_error());
        const std::wstring text = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
        ::LocalFree(sid);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                    &descriptor, nullptr)) {
            return std::unexpected(last_error());
        }
        return descriptor;
    }();
    return made;
}

}  // namespace BraskLauncher::platform::win
