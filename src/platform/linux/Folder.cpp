/*
 * Works on folders and files through open descriptors and the *at system calls, so a folder that
 * is renamed or moved stays the same one. make_folders and open_folder walk a relative path piece
 * by piece, refusing links at each step, and return a Folder owning the last descriptor.
 * stage_file creates or resumes a temporary file and passes it on as a StagedFile; its finish step
 * does the rename, and the destructor removes what was not committed unless it is to be kept. Each
 * object owns its descriptors, with -1 marking one that was moved away or closed.
 */
#include "platform/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "platform/linux/Io.h"

namespace BraskLauncher::platform {
namespace {

using posix::last_error;
std::unexpected<std::error_code> failed() {
    return std::unexpected(last_error());
}
std::unexpected<std::error_code> failed(int code) {
    return std::unexpected(std::error_code(code, std::system_category()));
}

mode_t mode_of(FileMode mode) {
    switch (mode) {
        case FileMode::Executable:
            return 0755;
        case FileMode::Private:
            return 0600;
        case FileMode::Regular:
            break;
    }
    return 0644;
}

// Takes twelve base-36 digits from 64 random bits, lowest digit first: bits = 37 would give "11"
// and then ten zeros. The generator is per thread, so no lock is needed. A name may still be
// taken, which stage_file handles by trying another.
std::string temp_name() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".tandrel-";
    uint64_t bits = random();
    for (int i = 0; i < 12; ++i, bits /= 36) name += kDigits[bits % 36];
    return name;
}

// Opens a child folder of `parent` without following a link.
int open_child(int parent, const std::string& name) {
    // O_NOFOLLOW guards only the last part of a path, so the name has to be a single piece; that
    // is why the callers split a path and open one folder at a time.
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void close_quietly(int fd) {
    if (fd >= 0) ::close(fd);
}

// A folder files are written into is given its owner's full rights when it lacks them (a game's
// folder made read-only). Where that is refused, the write that follows says why.
void open_to_owner_quietly(int folder) {
    struct stat st;
    // The mask 07777 drops the file type bits and keeps the other permissions: 0555 becomes 0755.
    if (::fstat(folder, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder, (st.st_mode & 07777) | S_IRWXU);
}

// The same for a sub-folder that cannot even be opened yet; never through a link (the C library
// refuses a link here instead of following it).
std::error_code child_to_owner(int parent, const std::string& name) {
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    // The lookup did not follow links, so a link is not a directory here and ends with ENOTDIR
    // too.
    if (!S_ISDIR(st.st_mode)) return std::error_code(ENOTDIR, std::system_category());
    if ((st.st_mode & S_IRWXU) == S_IRWXU) return {};
    if (::fchmodat(parent, name.c_str(), (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) != 0)
        return last_error();
    return {};
}

}  // namespace

// ---- InputFile ----

InputFile::InputFile(InputFile&& other) noexcept : m_handle(std::exchange(other.m_handle, -1)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // On a self-move the descriptor would be closed and then kept as if it were still open.
    if (this != &other) {
        close_quietly(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

InputFile::~InputFile() {
    close_quietly(m_handle);
}

// May give fewer bytes than the buffer holds; only 0 for a non-empty buffer means the end. A read
// interrupted by a signal before any data came is repeated.
SysResult<size_t> InputFile::read(std::span<char> buffer) {
    while (true) {
        ssize_t n = ::read(m_handle, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return failed();
    }
}

SysResult<size_t> InputFile::read_at(uint64_t offset, std::span<char> buffer) const {
    while (true) {
        // pread takes its own offset and leaves the position that `read` uses where it was.
        ssize_t n = ::pread(m_handle, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return failed();
    }
}

std::error_code InputFile::rewind() {
    if (::lseek(m_handle, 0, SEEK_SET) < 0) return last_error();
    return {};
}

SysResult<uint64_t> InputFile::size() const {
    struct stat st;
    if (::fstat(m_handle, &st) != 0) return failed();
    return static_cast<uint64_t>(st.st_size);
}

// ---- StagedFile ----

StagedFile::StagedFile(StagedFile&& other) noexcept
    : m_folder(std::exchange(other.m_folder, -1)),
      m_target(std::exchange(other.m_target, -1)),
      m_temp(std::move(other.m_temp)),
      m_final(std::move(other.m_final)),
      m_handle(std::exchange(other.m_handle, -1)),
      m_written(other.m_written),
      m_committed(std::exchange(other.m_committed, true)),
      m_keep(other.m_keep) {}

StagedFile::~StagedFile() {
    close_quietly(m_handle);
    // A moved-from object is marked committed and has no folder, so it cannot delete the file its
    // successor now owns. The unlink needs m_folder, which is why the folder is closed only
    // afterwards.
    if (!m_committed && !m_keep && m_folder >= 0) ::unlinkat(m_folder, m_temp.c_str(), 0);
    close_quietly(m_folder);
    close_quietly(m_target);
}

std::error_code StagedFile::write(std::string_view bytes) {
    if (auto error = posix::write_all(m_handle, bytes)) return error;
    // Counted only when the whole write succeeded; after a failure the count stays at the last
    // complete write.
    m_written += bytes.size();
    return {};
}

void StagedFile::start_write_back() {
    // Only starts the write-out of dirty pages not already on their way; a failure here shows
    // again in `flush`.
    if (m_handle >= 0) (void)::sync_file_range(m_handle, 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::error_code StagedFile::flush() {
    if (m_handle < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    if (::fsync(m_handle) != 0) return last_error();
    return {};
}

std::error_code StagedFile::flush_folder() const {
    // Before the commit there is no rename to make durable, so the call is refused.
    if (!m_committed || m_target < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    if (::fsync(m_target) != 0) return last_error();
    return {};
}

// The part both commits share; it leaves the file open so that commit can close it and
// commit_and_reopen can go on using it. A failure up to and including the rename leaves
// m_committed false, so the destructor still deals with the temporary file. A second call is
// refused, since the temporary name is gone.
std::error_code StagedFile::finish(Durability durability) {
    if (m_committed) return std::make_error_code(std::errc::bad_file_descriptor);
    // Has to come before the rename: the real name must not reach the disk ahead of the content.
    if (durability == Durability::Flushed && ::fsync(m_handle) != 0) return last_error();
    if (::renameat(m_folder, m_temp.c_str(), m_target, m_final.c_str()) != 0) return last_error();
    // Set as soon as the rename succeeded: from here on the destructor must not unlink the
    // temporary name, which may belong to another file by then.
    m_committed = true;
    // The rename itself reaches the disk with the folder.
    if (durability == Durability::Flushed) ::fsync(m_target);
    return {};
}

std::error_code StagedFile::commit(Durability durability) {
    if (auto error = finish(durability)) return error;
    int fd = std::exchange(m_handle, -1);
    // Linux releases the descriptor even when close reports EINTR, so that is no failure and the
    // close must not be repeated. For any other error the file already has its real name.
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
}

SysResult<InputFile> StagedFile::commit_and_reopen(Durability durability) {
    if (auto error = finish(durability)) return std::unexpected(error);
    // Writing left the position at the end of the data. Reading through the same descriptor works
    // because stage_file opens its files with O_RDWR.
    if (::lseek(m_handle, 0, SEEK_SET) < 0) return failed();
    return InputFile(std::exchange(m_handle, -1));
}

// ---- Folder ----

SysResult<Folder> Folder::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed();
    return Folder(fd, path);
}

SysResult<Folder> Folder::create(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return std::unexpected(error);
    return open(path);
}

Folder::Folder(Folder&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_path(std::move(other.m_path)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        close_quietly(m_handle);
        m_handle = std::exchange(other.m_handle, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Folder::~Folder() {
    close_quietly(m_handle);
}

// Walks down from a duplicate of this folder's descriptor. `fd` is the folder reached so far and
// `parents` holds those above it, all owned by this call: give_up closes the whole set, while
// success closes the parents and hands `fd` to the new Folder.
SysResult<Folder> Folder::make_folders(std::string_view relative) const {
    int fd = ::fcntl(m_handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return failed();
    std::filesystem::path path = m_path;
    std::vector<int> parents;  // for "..", which may only step back down what was walked
    auto give_up = [&](int code) {
        close_quietly(fd);
        for (int p : parents) close_quietly(p);
        return failed(code);
    };
    for (std::string_view view : split_relative(relative)) {
        std::string piece(view);
        if (piece == "..") {
            // "a/../b" makes a, steps back and makes b, while "../b" fails with EINVAL because
            // nothing has been walked yet. Going back uses the descriptor kept from the way down
            // and does not ask the system for "..".
            if (parents.empty()) return give_up(EINVAL);
            close_quietly(fd);
            fd = parents.back();
            parents.pop_back();
            path = path.parent_path();
            continue;
        }
        // Another thread making the same folders may replace what stands in the way at any
        // moment between these steps: it may be gone, or already a folder, at the next one.
        int child = -1;
        // Each attempt makes the folder, or finds something there already, and then opens it.
        // ENOENT means it vanished in between, so the next attempt makes it again; a link or file
        // is unlinked first. Other errors leave the loop, and the limit of four keeps two
        // competing threads from going on without end.
        for (int attempt = 0; attempt < 4 && child < 0; ++attempt) {
            if (::mkdirat(fd, piece.c_str(), 0755) != 0 && errno != EEXIST) return give_up(errno);
            child = open_child(fd, piece);
            if (child >= 0 || errno == ENOENT) continue;
            if (errno != ELOOP && errno != ENOTDIR) break;
            // A link or a file where a folder belongs: replace it, never follow it.
            if (::unlinkat(fd, piece.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR)
                return give_up(errno);
            // If this was the last attempt, the failure below reports that something other than a
            // folder stood in the way, not what the unlink left in errno.
            errno = ENOTDIR;
        }
        if (child < 0 && errno == EACCES) {
            // A folder its owner made unreadable: writing into it needs it opened up.
            if (auto error = child_to_owner(fd, piece)) return give_up(error.value());
            child = open_child(fd, piece);
        }
        // errno is passed by value, so the closes inside give_up cannot change the code that is
        // returned.
        if (child < 0) return give_up(errno);
        open_to_owner_quietly(child);
        // The folder just left stays open, since a later ".." returns to it.
        parents.push_back(fd);
        fd = child;
        path /= piece;
    }
    for (int p : parents) close_quietly(p);
    return Folder(fd, std::move(path));
}

// Stricter than make_folders: ".." is refused wherever it stands, so "a/../b" fails with EINVAL.
// With no way back to keep open, each parent is closed as soon as its child has been tried, and
// nothing is created or changed.
SysResult<Folder> Folder::open_folder(std::string_view relative) const {
    int fd = ::fcntl(m_handle, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return failed();
    std::filesystem::path path = m_path;
    for (std::string_view view : split_relative(relative)) {
        std::string piece(view);
        if (piece == "..") {
            close_quietly(fd);
            return failed(EINVAL);
        }
        int child = open_child(fd, piece);
        // Saved now because the fstatat and the close below may overwrite errno.
        int code = errno;
        if (child < 0 && code == ENOTDIR) {
            // O_DIRECTORY may win over O_NOFOLLOW: tell a link apart from a file.
            struct stat st;
            if (::fstatat(fd, piece.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                code = ELOOP;
        }
        close_quietly(fd);
        if (child < 0) return failed(code);
        fd = child;
        path /= piece;
    }
    return Folder(fd, std::move(path));
}

// Without a fixed name a random one is tried until it is free. A fixed name either replaces what
// stood there or, with resume_at, continues it. In each case the lambda `staged` wraps the open
// descriptor into the result.
SysResult<StagedFile> Folder::stage_file(std::string_view name, FileMode mode,
                                         StageOptions options) const {
    if (!is_single_piece(name)) return failed(EINVAL);
    const mode_t bits = mode_of(mode);
    // The temporary name lives in `home`, the real one in this folder. The commit renames from one
    // to the other, which works only within one file system.
    const int home = options.staging ? options.staging->m_handle : m_handle;
    const std::string fixed(options.temp_name);
    // Takes over `fd`: it ends up in the StagedFile, or is closed here when the folders cannot be
    // duplicated.
    auto staged = [&](int fd, std::string temp) -> SysResult<StagedFile> {
        // With descriptors of its own for both folders, the staged file can outlive this Folder
        // and the staging one.
        int folder_fd = ::fcntl(home, F_DUPFD_CLOEXEC, 0);
        int target_fd = ::fcntl(m_handle, F_DUPFD_CLOEXEC, 0);
        if (folder_fd < 0 || target_fd < 0) {
            int code = errno;
            ::close(fd);
            if (!options.keep_uncommitted) ::unlinkat(home, temp.c_str(), 0);
            close_quietly(folder_fd);
            close_quietly(target_fd);
            return failed(code);
        }
        StagedFile file(folder_fd, target_fd, std::move(temp), std::string(name), fd);
        // Keeping needs a fixed name; a file left under a random one could not be found again to
        // be resumed.
        file.m_keep = options.keep_uncommitted && !fixed.empty();
        return file;
    };
    if (!fixed.empty() && options.resume_at) {
        const uint64_t keep = *options.resume_at;
        int fd = ::openat(home, fixed.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return failed();
        struct stat info {};
        // A second hard link would mean that cutting and writing also change the file under its
        // other name. A file shorter than `keep` would be filled up with zeros by ftruncate in
        // place of the bytes the caller counts on.
        const bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                            info.st_nlink == 1 && static_cast<uint64_t>(info.st_size) >= keep;
        int code = usable ? 0 : EINVAL;
        // For resume_at = 600 and a file of 1000 bytes, the last 400 are cut off and the next
        // write lands at offset 600; a file of 500 bytes was already turned down with EINVAL. The
        // mode is set anew, since the file may have been created with another one.
        if (usable &&
            (::ftruncate(fd, static_cast<off_t>(keep)) != 0 ||
             ::lseek(fd, static_cast<off_t>(keep), SEEK_SET) < 0 || ::fchmod(fd, bits) != 0))
            code = errno;
        if (code != 0) {
            ::close(fd);
            return failed(code);
        }
        auto file = staged(fd, fixed);
        // The resumed bytes count as written: after resuming at 600 and writing 50, written()
        // gives 650.
        if (file) file->m_written = keep;
        return file;
    }
    // The result can be ignored: a missing file is the usual case, and whatever could not be
    // removed makes the O_EXCL open below fail.
    if (!fixed.empty()) ::unlinkat(home, fixed.c_str(), 0);
    for (int tries = 0; tries < 100; ++tries) {
        std::string temp = fixed.empty() ? temp_name() : fixed;
        int fd =
            ::openat(home, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
        if (fd < 0) {
            // Only a random name is worth another try; a fixed name that is taken again after the
            // unlink ends the call with EEXIST.
            if (errno == EEXIST && fixed.empty()) continue;
            return failed();
        }
        ::fchmod(fd, bits);  // the process's umask does not decide the mode
        return staged(fd, std::move(temp));
    }
    return failed(EEXIST);
}

SysResult<InputFile> Folder::open_file(std::string_view name) const {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, so that the type check
    // below gets to refuse it.
    int fd = ::openat(m_handle, std::string(name).c_str(),
                      O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failed();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return failed(code);
    }
    ::fcntl(fd, F_SETFL, 0);  // back to blocking reads for a regular file
    return InputFile(fd);
}

EntryInfo Folder::entry(std::string_view name) const {
    std::string path;  // "\\" separates folders too
    // Rebuilds the name with "/" between its pieces: "a\\b" and "a//./b" both become "a/b".
    for (std::string_view piece : split_relative(name)) (path += path.empty() ? "" : "/") += piece;
    struct stat st;
    // A failed lookup of whatever cause, such as a folder that may not be searched, also comes
    // back as Missing with size and link count 0, as does a name without pieces.
    if (path.empty() || ::fstatat(m_handle, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    EntryInfo info;
    info.size = static_cast<uint64_t>(st.st_size);
    info.link_count = static_cast<uint32_t>(st.st_nlink);
    info.kind = S_ISREG(st.st_mode)   ? EntryKind::File
                : S_ISDIR(st.st_mode) ? EntryKind::Folder
                : S_ISLNK(st.st_mode) ? EntryKind::Link
                                      : EntryKind::Other;
    return info;
}

std::error_code Folder::remove_file(std::string_view name) const {
    // Without AT_REMOVEDIR the system refuses to unlink a folder. The string copy supplies the
    // terminating zero that a string_view need not have.
    if (::unlinkat(m_handle, std::string(name).c_str(), 0) != 0) return last_error();
    return {};
}

std::error_code Folder::remove_folder(std::string_view name) const {
    // AT_REMOVEDIR takes only an empty folder; for a file or a link it fails with ENOTDIR.
    if (::unlinkat(m_handle, std::string(name).c_str(), AT_REMOVEDIR) != 0) return last_error();
    return {};
}

std::error_code Folder::open_to_owner() const {
    // Without write and search rights the owner cannot remove what the folder holds.
    struct stat st;
    if (::fstat(m_handle, &st) != 0) return last_error();
    if ((st.st_mode & S_IRWXU) == S_IRWXU) return {};
    if (::fchmod(m_handle, (st.st_mode & 07777) | S_IRWXU) != 0) return last_error();
    return {};
}

std::error_code Folder::open_sub_folder_to_owner(std::string_view name) const {
    // Goes by name and not by descriptor, because a folder without read rights cannot be opened to
    // get one.
    return child_to_owner(m_handle, std::string(name));
}

SysResult<Folder> Folder::open_parent() const {
    // The system gives the parent the folder has now, while the path below is only the old text
    // cut short; after a move the two may differ.
    int fd = ::openat(m_handle, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed();
    return Folder(fd, m_path.parent_path());
}

SysResult<FileIdentity> Folder::identity() const {
    struct stat st;
    if (::fstat(m_handle, &st) != 0) return failed();
    // An inode number is unique only within its file system, so the device belongs to the
    // identity.
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// A question that cannot be answered counts as false. A folder of the user's own with mode 0755
// gives true for both kinds of sharing; root's /tmp with mode 1777 gives true only for Sticky;
// mode 0777 without the sticky bit gives false for both.
bool Folder::others_cannot_change(Sharing sharing) const {
    struct stat st;
    if (::fstat(m_handle, &st) != 0) return false;
    const uid_t me = ::geteuid();
    // The owner is checked before the mode because an owner can change the mode at will, whatever
    // it says now.
    if (st.st_uid != me && !(sharing == Sharing::Sticky && st.st_uid == 0)) return false;
    // The user's own group (one group per user, as Debian makes them) is the user.
    const bool others_write =
        (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid());
    if (!others_write) return true;
    // With the sticky bit, others who may write here can add entries but cannot rename or delete
    // those of another user.
    return sharing == Sharing::Sticky && (st.st_mode & S_ISVTX);
}

std::error_code Folder::move_to(std::string_view name, const Folder& target,
                                std::string_view target_name) const {
    // Both names are resolved from open folders, so moving either folder does not redirect the
    // rename. Between two file systems it fails with EXDEV; nothing is copied.
    if (::renameat(m_handle, std::string(name).c_str(), target.m_handle,
                   std::string(target_name).c_str()) != 0) {
        return last_error();
    }
    return {};
}

// A file that is executable already, is not a regular one or has a second hard link is left as it
// is, and that counts as success; errors come only from opening, examining or changing it.
std::error_code Folder::make_owner_executable(std::string_view name) const {
    int fd = ::openat(m_handle, std::string(name).c_str(),
                      O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return last_error();
    struct stat st;
    std::error_code error;
    if (::fstat(fd, &st) != 0) {
        error = last_error();
    } else if (S_ISREG(st.st_mode) && !(st.st_mode & S_IXUSR) && st.st_nlink == 1) {
        // Adds the owner's bit alone, so 0644 becomes 0744, and drops set-user-ID and set-group-ID
        // so that a file made runnable here does not run with another account's rights.
        if (::fchmod(fd, (st.st_mode & 07777 & ~(S_ISUID | S_ISGID)) | S_IXUSR) != 0)
            error = last_error();
    }
    ::close(fd);
    return error;
}

SysResult<uint64_t> Folder::free_space() const {
    struct statvfs st;
    if (::fstatvfs(m_handle, &st) != 0) return failed();
    // f_bavail leaves out the blocks reserved for the administrator and counts in units of
    // f_frsize: 1000 blocks of 4096 bytes give 4,096,000.
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

SysResult<std::vector<std::string>> Folder::list() const {
    // Opens the folder anew because a duplicate would share its read position with m_handle, and a
    // second listing would then start where the first ended. Once fdopendir succeeds, the
    // descriptor belongs to `dir` and closedir closes it.
    int fd = ::openat(m_handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed();
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int code = errno;
        ::close(fd);
        return failed(code);
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(dir);
    return names;
}

}  // namespace BraskLauncher::platform
