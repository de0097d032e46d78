# A portable POSIX host: the POSIX files of ../posix, and its own files
# for what the Linux host does with Linux's own calls, here with POSIX's
# alone (openat name by name, fcntl locks, named files beside the target).
set(posix ${CMAKE_CURRENT_LIST_DIR}/../posix)
set(portable ${CMAKE_CURRENT_LIST_DIR})
set(host_io ${posix}/descriptor-posix.cc)
set(host_process ${posix}/process-posix.cc)
set(host_replace ${posix}/host-files-posix.cc ${portable}/host-files-portable.cc)
set(host_disc ${posix}/image-source-posix.cc ${portable}/image-source-portable.cc)
set(host_drives ${portable}/folder-drive-portable.cc)
set(host_copy ${posix}/interpreter-posix.cc)
