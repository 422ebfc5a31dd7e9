# The settings dialog and the shell folder lookup it needs.
target_sources(halvern_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HalvernDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../platform/ShellFolders.cpp
)
# The message selection dialog is built from its own list of sources.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/SelectMsg.cmake)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/HalvernDlg.cpp TARGET_DIRECTORY halvern_core APPEND PROPERTY COMPILE_DEFINITIONS HALVERN_HAVE_SELECT_MESSAGE=1)
endif()
