// A file in a folder of its own, for the fuzz target that saves.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Writes all of data at the start of the open file; aborts on failure.
inline void WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
}

// Everything the open file holds; aborts on failure.
inline std::vector<std::uint8_t> ReadAll(int fd) {
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0)
            std::abort();
        if (n == 0)
            return out;
        out.insert(out.end(), buffer, buffer + n);
        at += n;
    }
}

// A fresh folder for a fuzz target's files, in shared memory where there is
// some, so inputs still run fast.
inline std::string FuzzFolder(const char* stem) {
    const std::filesystem::path base = access("/dev/shm", W_OK) == 0
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string folder = (base / (std::string(stem) + "-XXXXXX")).string();
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    return folder;
}

// The state folder of the run (XDG_STATE_HOME), where saves keep their journals:
// one of the run's own, never the user's; removed when the run ends.
inline const std::filesystem::path& FuzzStateFolder() {
    struct Folder {
        Folder() : path(FuzzFolder("cadmira-fuzz-state")) {
            setenv("XDG_STATE_HOME", path.c_str(), 1);
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

// One real file in a folder of its own, for targets that save: a save writes its
// new version beside the file, so the file needs a folder.
class FolderFile {
public:
    explicit FolderFile(const char* name) {
        folder_ = FuzzFolder("cadmira-fuzz");
        path_ = folder_ + "/" + name;
    }
    ~FolderFile() { std::filesystem::remove_all(folder_); }
    FolderFile(const FolderFile&) = delete;
    FolderFile& operator=(const FolderFile&) = delete;

    // The file now holds exactly these bytes (a file of its own, whatever a save
    // before renamed into its place); returns its path.
    const std::string& Fill(const std::uint8_t* data, std::size_t size) {
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            std::abort();
        WriteAll(fd, data, size);
        close(fd);
        return path_;
    }

    std::vector<std::uint8_t> Contents() const {
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            std::abort();
        std::vector<std::uint8_t> out = ReadAll(fd);
        close(fd);
        return out;
    }

    // Nothing but the file: a save leaves none of its own files behind.
    bool Alone() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            if (entry.path() != path_)
                return false;
        return true;
    }

private:
    std::string folder_;
    std::string path_;
};
