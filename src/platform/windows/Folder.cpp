#include "platform/Folder.h"

#include <algorithm>
#include <random>
#include <utility>

#include "platform/windows/Nt.h"
#include "platform/windows/Win.h"

namespace BraskLauncher::platform {
namespace {

std::unexpected<std::error_code> failed(std::error_code error) {
    return std::unexpected(error);
}
std::unexpected<std::error_code> failed(std::errc code) {
    return std::unexpected(std::make_error_code(code));
}
std::unexpected<std::error_code> failed() {
    return std::unexpected(win::last_error());
}

// A folder handle serves as the starting point of relative names, and for listing and attributes.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr nt::Open kFolder = {kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE};
// Where the operation itself needs no data access, FILE_READ_ATTRIBUTES opens even a file that
// another program holds without sharing it.
constexpr ACCESS_MASK kLook = FILE_READ_ATTRIBUTES;

void close_quietly(HANDLE handle) {
    if (handle) ::CloseHandle(handle);
}

// A handle closed when it goes, unless released.
class Owned {
  public:
    Owned() = default;
    explicit Owned(HANDLE handle) : m_handle(handle) {}
    Owned(Owned&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            close_quietly(m_handle);
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    ~Owned() { close_quietly(m_handle); }

    HANDLE get() const { return m_handle; }
    HANDLE& slot() { return m_handle; }
    HANDLE release() { return std::exchange(m_handle, nullptr); }

  private:
    HANDLE m_handle = nullptr;
};

std::string temp_name() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".tandrel-";
    uint64_t bits = random();
    for (int i = 0; i < 12; ++i, bits /= 36) name += kDigits[bits % 36];
    return name;
}

// The Windows form of a name inside a folder. "/" separates folders as "\" does. An empty name
// would open the folder itself, and a ":" would name a stream of a file rather than a file.
SysResult<std::wstring> native_name(std::string_view name) {
    if (name.empty()) return failed(std::errc::no_such_file_or_directory);
    if (name.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos)
        return failed(std::errc::invalid_argument);
    std::wstring wide = win::widen(name);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

// Opens a name of `folder` as it stands there: a link is opened itself, never followed.
SysResult<Owned> open_at(HANDLE folder, std::string_view name, nt::Open how) {
    auto wide = native_name(name);
    if (!wide) return failed(wide.error());
    how.options |= FILE_OPEN_REPARSE_POINT;
    Owned entry;
    if (auto error = nt::open(folder, *wide, how, entry.slot())) return failed(error);
    return entry;
}

SysResult<FILE_ATTRIBUTE_TAG_INFO> attributes(HANDLE entry) {
    FILE_ATTRIBUTE_TAG_INFO info;
    if (auto error = nt::attributes(entry, info)) return failed(error);
    return info;
}

bool is_folder(const FILE_ATTRIBUTE_TAG_INFO& info) {
    return (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !nt::is_link(info);
}

SysResult<Owned> duplicate(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return failed();
    }
    return Owned(copy);
}

std::error_code set_attributes(HANDLE entry, DWORD attributes) {
    FILE_BASIC_INFO basic = {};  // times left at zero stay as they are
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic))
        return win::last_error();
    return {};
}

// Windows before 10 refuses to remove or replace a read-only file, where other systems ask only
// the folder. Clears the attribute of the file at a name; true if it was set.
bool clear_read_only(HANDLE folder, std::string_view name) {
    auto entry = open_at(folder, name, {kLook | FILE_WRITE_ATTRIBUTES, FILE_OPEN, 0});
    if (!entry) return false;
    auto info = attributes(entry->get());
    if (!info || !(info->FileAttributes & FILE_ATTRIBUTE_READONLY)) return false;
    return !set_attributes(entry->get(), info->FileAttributes & ~FILE_ATTRIBUTE_READONLY);
}

enum class Removable { FileOrLink, Folder };

std::error_code remove_entry_once(HANDLE folder, std::string_view name, Removable kind);

// The classic removal of an open entry, which keeps its name until its last handle closes (FAT
// and exFAT drives, network shares, older Windows 10): the entry is first renamed to a fresh name
// in its own folder, so that a file or folder of the same name can be made at once (an uninstall
// followed by an install, a repair). The fresh name goes with the entry's last handle.
std::error_code delete_freeing_name(HANDLE folder, std::string_view name, HANDLE entry) {
    const std::string parent = split_last(name).folder;
    Owned own_folder;
    if (!parent.empty()) {
        if (auto opened = open_at(folder, parent, kFolder)) own_folder = std::move(*opened);
    }
    HANDLE home = parent.empty() ? folder : own_folder.get();
    const bool moved = home && !nt::rename(entry, home, win::widen(temp_name()));
    std::error_code error = nt::delete_classic(entry);
    // Refused (a read-only entry): back under its own name, for the caller to deal with.
    if (error && moved) (void)nt::rename(entry, home, win::widen(split_last(name).last));
    return error;
}

// Removes a file or a link (the link itself), or else an empty real folder, waiting a moment for
// a program that holds it without sharing.
std::error_code remove_entry(HANDLE folder, std::string_view name,
                             Removable kind = Removable::FileOrLink) {
    return win::while_busy([&] { return remove_entry_once(folder, name, kind); });
}

std::error_code remove_entry_once(HANDLE folder, std::string_view name, Removable kind) {
    auto entry = open_at(folder, name, {kLook | DELETE, FILE_OPEN, 0});
    if (!entry) return entry.error();
    auto info = attributes(entry->get());
    if (!info) return info.error();
    if (is_folder(*info) != (kind == Removable::Folder)) {
        return std::make_error_code(kind == Removable::Folder ? std::errc::not_a_directory
                                                              : std::errc::is_a_directory);
    }
    std::error_code error;
    const NTSTATUS status = nt::delete_posix(entry->get());
    if (!NT_SUCCESS(status)) {
        // Unknown to the file system: the classic way, freeing the name first. Refused (a
        // read-only entry where the flag to ignore that is not known): the classic way, whose
        // refusal the read-only handling below takes up.
        error = nt::is_unsupported(status) ? delete_freeing_name(folder, name, entry->get())
                                           : nt::delete_classic(entry->get());
    }
    if (error && (info->FileAttributes & FILE_ATTRIBUTE_READONLY)) {
        entry = Owned();
        if (clear_read_only(folder, name)) return remove_entry_once(folder, name, kind);
    }
    return error;
}

// Gives an open entry the name `name` in `folder`, replacing a file or link there.
std::error_code rename_to(HANDLE entry, HANDLE folder, std::string_view name) {
    auto wide = native_name(name);
    if (!wide) return wide.error();
    auto rename = [&] { return win::while_busy([&] { return nt::rename(entry, folder, *wide); }); };
    std::error_code error = rename();
    if (error == std::errc::permission_denied && clear_read_only(folder, name)) error = rename();
    if (error == std::errc::permission_denied) {
        // Windows says "access denied" for a folder in the way; other systems say what it is.
        auto target = open_at(folder, name, {kLook, FILE_OPEN, 0});
        auto info = target ? attributes(target->get()) : std::unexpected(target.error());
        if (info && is_folder(*info)) return std::make_error_code(std::errc::is_a_directory);
    }
    return error;
}

// What stands at a name, and its attributes, without following a link.
EntryInfo describe(HANDLE folder, std::string_view name) {
    auto entry = open_at(folder, name, {kLook, FILE_OPEN, 0});
    if (!entry) return {};
    auto info = attributes(entry->get());
    FILE_STANDARD_INFO standard;
    if (!info || !::GetFileInformationByHandleEx(entry->get(), FileStandardInfo, &standard,
                                                 sizeof standard)) {
        return {};
    }
    EntryInfo result;
    result.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
    result.link_count = standard.NumberOfLinks;
    result.kind = nt::is_link(*info)                                  ? EntryKind::Link
                  : (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder
                                                                      : EntryKind::File;
    return result;
}

// Opens a child folder of `parent` without following a link (ELOOP for one).
SysResult<Owned> open_child(HANDLE parent, std::string_view name) {
    auto child = open_at(parent, name, kFolder);
    if (!child) {
        // A link to a file is no folder either: tell it apart from a file.
        if (child.error() == std::errc::not_a_directory &&
            describe(parent, name).kind == EntryKind::Link) {
            return failed(std::errc::too_many_symbolic_link_levels);
        }
        return child;
    }
    auto info = attributes(child->get());
    if (!info) return failed(info.error());
    if (nt::is_link(*info)) return failed(std::errc::too_many_symbolic_link_levels);
    if (auto error = nt::open_content(child->slot(), *info, kFolder)) return failed(error);
    return child;
}

std::filesystem::path join(const std::filesystem::path& path, std::string_view piece) {
    return path / std::filesystem::path(win::widen(piece));
}

}  // namespace

// ---- InputFile ----

InputFile::InputFile(InputFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        close_quietly(m_handle);
        m_handle = std::exchange(other.m_handle, kNoHandle);
    }
    return *this;
}

InputFile::~InputFile() {
    close_quietly(m_handle);
}

SysResult<size_t> InputFile::read(std::span<char> buffer) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(buffer.size(), 1u << 30));
    if (!::ReadFile(m_handle, buffer.data(), want, &n, nullptr)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        return failed();
    }
    return n;
}

SysResult<size_t> InputFile::read_at(uint64_t offset, std::span<char> buffer) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(buffer.size(), 1u << 30));
    if (!::ReadFile(m_handle, buffer.data(), want, &n, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        return failed();
    }
    return n;
}

std::error_code InputFile::rewind() {
    if (!::SetFilePointerEx(m_handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN))
        return win::last_error();
    return {};
}

SysResult<uint64_t> InputFile::size() const {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(m_handle, &size)) return failed();
    return static_cast<uint64_t>(size.QuadPart);
}

// ---- StagedFile ----

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_folder(std::exchange(other.m_folder, kNoHandle)),
      m_target(std::exchange(other.m_target, kNoHandle)),
      m_temp(std::move(other.m_temp)),
      m_final(std::move(other.m_final)),
      m_handle(std::exchange(other.m_handle, kNoHandle)),
      m_written(other.m_written),
      m_committed(std::exchange(other.m_committed, true)),
      m_keep(other.m_keep) {}

StagedFile::~StagedFile() {
    // Removed through its own handle: whatever its name now, it is the file that was written.
    if (!m_committed && !m_keep && m_handle) (void)nt::mark_deleted(m_handle);
    close_quietly(m_handle);
    close_quietly(m_folder);
    close_quietly(m_target);
}

std::error_code StagedFile::write(std::string_view bytes) {
    if (auto error = win::write_all(m_handle, bytes)) return error;
    m_written += bytes.size();
    return {};
}

void StagedFile::start_write_back() {
    // Windows has no call that starts a file's write-out without waiting for it: `flush` does it.
}

std::error_code StagedFile::flush() {
    if (!m_handle) return std::make_error_code(std::errc::bad_file_descriptor);
    if (!::FlushFileBuffers(m_handle)) return win::last_error();
    return {};
}

std::error_code StagedFile::flush_folder() const {
    // NTFS logs the rename in its journal: there is no folder to flush (see `finish`).
    if (!m_committed) return std::make_error_code(std::errc::bad_file_descriptor);
    return {};
}

std::error_code StagedFile::finish(Durability durability) {
    if (m_committed) return std::make_error_code(std::errc::bad_file_descriptor);
    if (durability == Durability::Flushed && !::FlushFileBuffers(m_handle))
        return win::last_error();
    // Renamed by handle into the target folder's handle: the file written is the file named, and
    // no link on either side is followed. NTFS logs the rename in its journal, so a power cut
    // leaves the old name or the new one (Windows cannot flush a folder, as fsync does elsewhere).
    if (auto error = rename_to(m_handle, m_target, m_final)) return error;
    m_committed = true;
    return {};
}

std::error_code StagedFile::commit(Durability durability) {
    if (auto error = finish(durability)) return error;
    if (!::CloseHandle(std::exchange(m_handle, kNoHandle))) return win::last_error();
    return {};
}

SysResult<InputFile> StagedFile::commit_and_reopen(Durability durability) {
    if (auto error = finish(durability)) return std::unexpected(error);
    if (!::SetFilePointerEx(m_handle, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return failed();
    return InputFile(std::exchange(m_handle, kNoHandle));
}

// ---- Folder ----

SysResult<Folder> Folder::open(const std::filesystem::path& path) {
    // FILE_FLAG_BACKUP_SEMANTICS opens folders; it opens files too, which are refused below.
    Owned folder(::CreateFileW(path.c_str(), kFolderAccess, nt::kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder.get() == INVALID_HANDLE_VALUE) {
        folder.release();
        return failed();
    }
    auto info = attributes(folder.get());
    if (!info) return failed(info.error());
    if (!(info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return failed(std::errc::not_a_directory);
    return Folder(folder.release(), path);
}

SysResult<Folder> Folder::create(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return std::unexpected(error);
    return open(path);
}

Folder::Folder(Folder&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)), m_path(std::move(other.m_path)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        close_quietly(m_handle);
        m_handle = std::exchange(other.m_handle, kNoHandle);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Folder::~Folder() {
    close_quietly(m_handle);
}

SysResult<Folder> Folder::make_folders(std::string_view relative) const {
    auto start = duplicate(m_handle);
    if (!start) return failed(start.error());
    Owned folder = std::move(*start);
    std::filesystem::path path = m_path;
    std::vector<Owned> parents;  // for "..", which may only step back down what was walked
    for (std::string_view piece : split_relative(relative)) {
        if (piece == "..") {
            if (parents.empty()) return failed(std::errc::invalid_argument);
            folder = std::move(parents.back());
            parents.pop_back();
            path = path.parent_path();
            continue;
        }
        // Opened as itself, or made when missing. A link or a file where a folder belongs is
        // replaced, never followed; another thread making the same folders may have replaced it
        // first, so a second look takes whatever real folder is there by then.
        SysResult<Owned> child = Owned();
        for (int look = 0; look < 2; ++look) {
            child =
                open_at(folder.get(), piece, {kFolderAccess, FILE_OPEN_IF, FILE_DIRECTORY_FILE});
            bool in_the_way = !child && child.error() == std::errc::not_a_directory;
            if (child) {
                auto info = attributes(child->get());
                if (!info) return failed(info.error());
                in_the_way = nt::is_link(*info);
                if (!in_the_way) {
                    if (auto error = nt::open_content(child->slot(), *info, kFolder))
                        return failed(error);
                }
            }
            if (!in_the_way) break;
            child = failed(std::errc::too_many_symbolic_link_levels);
            if (look == 1) break;
            if (auto error = remove_entry(folder.get(), piece);
                error && error != std::errc::no_such_file_or_directory)
                return failed(error);
        }
        if (!child) return failed(child.error());
        parents.push_back(std::move(folder));
        folder = std::move(*child);
        path = join(path, piece);
    }
    return Folder(folder.release(), std::move(path));
}

SysResult<Folder> Folder::open_folder(std::string_view relative) const {
    auto start = duplicate(m_handle);
    if (!start) return failed(start.error());
    Owned folder = std::move(*start);
    std::filesystem::path path = m_path;
    for (std::string_view piece : split_relative(relative)) {
        if (piece == "..") return failed(std::errc::invalid_argument);
        auto child = open_child(folder.get(), piece);
        if (!child) return failed(child.error());
        folder = std::move(*child);
        path = join(path, piece);
    }
    return Folder(folder.release(), std::move(path));
}

SysResult<StagedFile> Folder::stage_file(std::string_view name, FileMode mode,
                                         StageOptions options) const {
    if (!is_single_piece(name)) return failed(std::errc::invalid_argument);
    // Windows has no execute bit: a file may be started when its ACL, inherited from its folder,
    // lets the user read and execute it. A private file gets an ACL of its own.
    PSECURITY_DESCRIPTOR security = nullptr;
    if (mode == FileMode::Private) {
        auto own = win::owner_only_security();
        if (!own) return failed(own.error());
        security = *own;
    }
    const HANDLE home = options.staging ? options.staging->m_handle : m_handle;
    const std::string fixed(options.temp_name);
    const bool keep = options.keep_uncommitted && !fixed.empty();
    auto staged = [&](Owned file, std::string temp) -> SysResult<StagedFile> {
        // Both folders stay open with the file, as on other systems; the file itself is renamed
        // and removed through its own handle.
        auto folder = duplicate(home);
        auto target = duplicate(m_handle);
        if (!folder || !target) {
            if (!keep) (void)nt::mark_deleted(file.get());
            return failed(!folder ? folder.error() : target.error());
        }
        StagedFile staged_file(folder->release(), target->release(), std::move(temp),
                               std::string(name), file.release());
        staged_file.m_keep = keep;
        return staged_file;
    };
    if (!fixed.empty() && options.resume_at) {
        const uint64_t kept = *options.resume_at;
        auto file =
            open_at(home, fixed,
                    {GENERIC_READ | GENERIC_WRITE | DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE});
        if (!file) return failed(file.error());
        auto info = attributes(file->get());
        if (!info) return failed(info.error());
        FILE_STANDARD_INFO standard{};
        if (!::GetFileInformationByHandleEx(file->get(), FileStandardInfo, &standard,
                                            sizeof standard))
            return failed();
        if (nt::is_link(*info) || standard.NumberOfLinks != 1 ||
            static_cast<uint64_t>(standard.EndOfFile.QuadPart) < kept)
            return failed(std::errc::invalid_argument);
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(kept);
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(kept);
        if (!::SetFileInformationByHandle(file->get(), FileEndOfFileInfo, &end, sizeof end) ||
            !::SetFilePointerEx(file->get(), at, nullptr, FILE_BEGIN))
            return failed();
        auto resumed = staged(std::move(*file), fixed);
        if (resumed) resumed->m_written = kept;
        return resumed;
    }
    if (!fixed.empty()) (void)remove_entry(home, fixed);
    for (int tries = 0; tries < 100; ++tries) {
        std::string temp = fixed.empty() ? temp_name() : fixed;
        // FILE_CREATE never opens what already stands at the name, a link included.
        auto file = open_at(home, temp,
                            {GENERIC_READ | GENERIC_WRITE | DELETE, FILE_CREATE,
                             FILE_NON_DIRECTORY_FILE, security});
        if (!file) {
            if (file.error() == std::errc::file_exists && fixed.empty()) continue;
            return failed(file.error());
        }
        return staged(std::move(*file), std::move(temp));
    }
    return failed(std::errc::file_exists);
}

SysResult<InputFile> Folder::open_file(std::string_view name) const {
    constexpr nt::Open kRead = {GENERIC_READ, FILE_OPEN, 0};
    auto file = open_at(m_handle, name, kRead);
    if (!file) return failed(file.error());
    auto info = attributes(file->get());
    if (!info) return failed(info.error());
    if (nt::is_link(*info)) return failed(std::errc::too_many_symbolic_link_levels);
    if (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return failed(std::errc::is_a_directory);
    if (auto error = nt::open_content(file->slot(), *info, kRead)) return failed(error);
    return InputFile(file->release());
}

EntryInfo Folder::entry(std::string_view name) const {
    return describe(m_handle, name);
}

std::error_code Folder::remove_file(std::string_view name) const {
    return remove_entry(m_handle, name);
}

std::error_code Folder::remove_folder(std::string_view name) const {
    return remove_entry(m_handle, name, Removable::Folder);
}

std::error_code Folder::open_to_owner() const {
    return {};  // a folder's attributes do not guard its entries here
}

std::error_code Folder::open_sub_folder_to_owner(std::string_view) const {
    return {};  // a folder's attributes do not guard its entries here
}

SysResult<Folder> Folder::open_parent() const {
    // No ".." relative to a handle here: the folder above is opened by its name, and the caller
    // checks it is the one it expects.
    return open(m_path.parent_path());
}

SysResult<FileIdentity> Folder::identity() const {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(m_handle, &info)) return failed();
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool Folder::others_cannot_change(Sharing) const {
    return true;
}

std::error_code Folder::move_to(std::string_view name, const Folder& target,
                                std::string_view target_name) const {
    auto entry = win::while_busy([&] {
        return open_at(m_handle, name, {kLook | DELETE, FILE_OPEN, 0});
    });
    if (!entry) return entry.error();
    return rename_to(entry->get(), target.m_handle, target_name);
}

std::error_code Folder::make_owner_executable(std::string_view name) const {
    // Windows has no execute bit to add (see stage_file): only a link is refused, as elsewhere.
    auto entry = open_at(m_handle, name, {kLook, FILE_OPEN, 0});
    if (!entry) return entry.error();
    auto info = attributes(entry->get());
    if (!info) return info.error();
    if (nt::is_link(*info)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
}

SysResult<uint64_t> Folder::free_space() const {
    FILE_FS_FULL_SIZE_INFORMATION size;
    IO_STATUS_BLOCK io;
    NTSTATUS status = ::NtQueryVolumeInformationFile(m_handle, &io, &size, sizeof size,
                                                     FileFsFullSizeInformation);
    if (!NT_SUCCESS(status)) return failed(nt::to_error(status));
    // What this user may still use, after quotas: as f_bavail, not f_bfree.
    return static_cast<uint64_t>(size.CallerAvailableAllocationUnits.QuadPart) *
           size.SectorsPerAllocationUnit * size.BytesPerSector;
}

SysResult<std::vector<std::string>> Folder::list() const {
    // A listing moves a position kept in the handle: a fresh one starts at the first name and
    // leaves this folder's own handle as it was.
    Owned fresh;
    if (auto error = nt::open(m_handle, L"", {FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE},
                              fresh.slot())) {
        return failed(error);
    }
    std::vector<std::string> names;
    std::vector<unsigned long long> buffer(8192);  // 64 KiB, aligned for the records
    while (::GetFileInformationByHandleEx(fresh.get(), FileFullDirectoryInfo, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof buffer[0]))) {
        const auto* bytes = reinterpret_cast<const char*>(buffer.data());
        while (true) {
            const auto* record = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes);
            std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.push_back(win::narrow(name));
            if (record->NextEntryOffset == 0) break;
            bytes += record->NextEntryOffset;
        }
    }
    // The end of the names; a folder without even "." (the root of a FAT volume) has none at all.
    const DWORD end = ::GetLastError();
    if (end != ERROR_NO_MORE_FILES && end != ERROR_FILE_NOT_FOUND)
        return failed(win::to_error(end));
    return names;
}

}  // namespace BraskLauncher::platform
