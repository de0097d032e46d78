# Linux: the POSIX files of ../posix, and Linux's own calls (openat2,
# O_PATH, O_TMPFILE, /proc, inotify, the CD and block device ioctls).
set(posix ${CMAKE_CURRENT_LIST_DIR}/../posix)
set(linux ${CMAKE_CURRENT_LIST_DIR})
set(host_io ${posix}/descriptor-posix.cc)
set(host_process ${posix}/process-posix.cc)
set(host_replace ${posix}/host-files-posix.cc ${linux}/host-files-linux.cc)
set(host_disc ${posix}/image-source-posix.cc ${linux}/image-source-linux.cc)
set(host_drives ${linux}/folder-drive-linux.cc)
set(host_copy ${posix}/interpreter-posix.cc)
