# Windows: the Win32 and native API calls, every host path in UTF-16.
set(win32 ${CMAKE_CURRENT_LIST_DIR})
set(host_io ${win32}/handle-win32.cc)
set(host_process ${win32}/process-win32.cc)
set(host_replace ${win32}/host-files-win32.cc)
set(host_disc ${win32}/image-source-win32.cc)
set(host_drives ${win32}/folder-drive-win32.cc)
set(host_copy ${win32}/interpreter-win32.cc)
# The folder drive opens each name by the handle of its directory.
set(host_drives_libraries ntdll)
# The operator's files are named in UTF-16, made from the kit's text.
set(host_replace_libraries dos_text)
