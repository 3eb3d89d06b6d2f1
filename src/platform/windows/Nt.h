#pragma once

// The native calls behind the folder handling: opening a name relative to an open folder without
// following a link, and renaming an open entry into another open folder, as openat and renameat do
// on POSIX systems. Win32 takes whole paths only. They live in ntdll.

#include <winternl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/windows/Win.h"

namespace BraskLauncher::platform::nt {

// STATUS_FILE_IS_A_DIRECTORY: Win32 makes it "access denied", which says less.
inline constexpr NTSTATUS kFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);

// What a file system answers when it lacks an information class or one of its flags (FAT and
// exFAT, network shares, Windows 10 before 1809): then, and only then, the classic form is used.
inline bool is_unsupported(NTSTATUS status) {
    switch (static_cast<uint32_t>(status)) {
        case 0xC0000002:  // STATUS_NOT_IMPLEMENTED
        case 0xC0000003:  // STATUS_INVALID_INFO_CLASS
        case 0xC000000D:  // STATUS_INVALID_PARAMETER
        case 0xC00000BB:  // STATUS_NOT_SUPPORTED
            return true;
        default:
            return false;
    }
}

// A native status as the rest of the program compares errors.
inline std::error_code to_error(NTSTATUS status) {
    if (status == kFileIsADirectory) return std::make_error_code(std::errc::is_a_directory);
    return win::to_error(::RtlNtStatusToDosError(status));
}

struct Open {
    ACCESS_MASK access = 0;
    ULONG disposition = FILE_OPEN;            // FILE_OPEN, FILE_CREATE, FILE_OPEN_IF...
    ULONG options = 0;                        // FILE_DIRECTORY_FILE, FILE_OPEN_REPARSE_POINT...
    PSECURITY_DESCRIPTOR security = nullptr;  // for a new file; null: inherited from its folder
};

// Information classes of Windows 10 that MinGW does not name.
inline constexpr auto kFileDispositionInformationEx = static_cast<FILE_INFORMATION_CLASS>(64);
inline constexpr auto kFileRenameInformationEx = static_cast<FILE_INFORMATION_CLASS>(65);
inline constexpr ULONG kRenameIgnoreReadOnly = 0x40;  // FILE_RENAME_IGNORE_READONLY_ATTRIBUTE

inline constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens or creates `name` relative to the open folder or file `root`; an empty name opens `root`
// itself again. Names are compared without case, as Win32 compares them. The handle is for
// synchronous I/O, like the handles of CreateFileW, and is not inherited by started programs.
inline std::error_code open(HANDLE root, std::wstring_view name, const Open& how, HANDLE& out) {
    if (name.size() > 32767) return std::make_error_code(std::errc::filename_too_long);
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.data());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, how.security);
    IO_STATUS_BLOCK io;
    NTSTATUS status = ::NtCreateFile(&out, how.access | SYNCHRONIZE, &attributes, &io, nullptr,
                                     FILE_ATTRIBUTE_NORMAL, kShareAll, how.disposition,
                                     how.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status)) return {};
    out = nullptr;
    return to_error(status);
}

// Gives the open entry `entry` (opened with DELETE access) the name `name` in the open folder
// `folder`, replacing a file or a link there, never following one. Where the system can (Windows 10
// 1809 and later, on NTFS), with POSIX semantics, as rename() elsewhere: a file that is still open
// (shared for deletion) is replaced too, and its readers keep the old content. Where the file
// system does not know them, the classic rename, which refuses to replace an open or read-only
// file; never after a refusal such as a sharing violation or "access denied".
inline std::error_code rename(HANDLE entry, HANDLE folder, std::wstring_view name) {
    const size_t bytes = name.size() * sizeof(wchar_t);
    const size_t size =
        std::max(sizeof(FILE_RENAME_INFO), offsetof(FILE_RENAME_INFO, FileName) + bytes);
    std::vector<unsigned long long> buffer(size / sizeof(unsigned long long) + 1);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS |
                  kRenameIgnoreReadOnly;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::copy(name.begin(), name.end(), info->FileName);
    IO_STATUS_BLOCK io;
    NTSTATUS status = ::NtSetInformationFile(entry, &io, info, static_cast<ULONG>(size),
                                             kFileRenameInformationEx);
    if (is_unsupported(status)) {
        info->Flags = 0;
        info->ReplaceIfExists = TRUE;
        status = ::NtSetInformationFile(entry, &io, info, static_cast<ULONG>(size),
                                        FileRenameInformation);
    }
    if (NT_SUCCESS(status)) return {};
    // Windows says "access denied" when the file to be replaced is open elsewhere; when another
    // program holds it without sharing deletion, that is a hold like any other.
    if (static_cast<uint32_t>(status) == 0xC0000022 /* STATUS_ACCESS_DENIED */) {
        HANDLE target = nullptr;
        const std::error_code held =
            open(folder, name, {DELETE, FILE_OPEN, FILE_OPEN_REPARSE_POINT}, target);
        if (target) ::CloseHandle(target);
        if (held == std::errc::device_or_resource_busy) return held;
    }
    return to_error(status);
}

// Marks the open entry `entry` (opened with DELETE access) for removal with POSIX semantics, as
// unlink() elsewhere: the name goes at once, even while the file is open, and a read-only file
// goes too. Where the file system does not know them, is_unsupported() holds for the answer.
inline NTSTATUS delete_posix(HANDLE entry) {
    FILE_DISPOSITION_INFO_EX posix = {FILE_DISPOSITION_FLAG_DELETE |
                                      FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                      FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    IO_STATUS_BLOCK io;
    return ::NtSetInformationFile(entry, &io, &posix, sizeof posix, kFileDispositionInformationEx);
}

// The classic removal: the name stays, "delete pending", until the file's last handle is closed,
// and nothing new can take it meanwhile.
inline std::error_code delete_classic(HANDLE entry) {
    FILE_DISPOSITION_INFORMATION classic = {TRUE};
    IO_STATUS_BLOCK io;
    NTSTATUS status =
        ::NtSetInformationFile(entry, &io, &classic, sizeof classic, FileDispositionInformation);
    return NT_SUCCESS(status) ? std::error_code() : to_error(status);
}

// Marks the open entry for removal: with POSIX semantics where the system has them, else the
// classic way.
inline std::error_code mark_deleted(HANDLE entry) {
    return NT_SUCCESS(delete_posix(entry)) ? std::error_code() : delete_classic(entry);
}

// What an open entry is, read from the entry itself (a link is not followed).
inline std::error_code attributes(HANDLE entry, FILE_ATTRIBUTE_TAG_INFO& info) {
    if (!::GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &info, sizeof info))
        return win::last_error();
    return {};
}

// A link is a reparse point that stands for another name: a symbolic link, a junction, a mount
// point. Other reparse points (a file compressed by the system, deduplicated or kept in a cloud)
// are the file itself, with its content given by a file system filter.
inline bool is_link(const FILE_ATTRIBUTE_TAG_INFO& info) {
    return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           IsReparseTagNameSurrogate(info.ReparseTag);
}

// An entry opened as itself (FILE_OPEN_REPARSE_POINT) that is a reparse point but no link is
// opened again, from its own handle, through the filter that gives its content: opened as itself,
// a compressed file reads as zeros. The same file is reached, whatever happened to its name.
inline std::error_code open_content(HANDLE& entry, const FILE_ATTRIBUTE_TAG_INFO& info,
                                    const Open& how) {
    if (!(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || is_link(info)) return {};
    HANDLE content = nullptr;
    if (auto error = open(entry, L"", how, content)) return error;
    ::CloseHandle(entry);
    entry = content;
    return {};
}

}  // namespace BraskLauncher::platform::nt
