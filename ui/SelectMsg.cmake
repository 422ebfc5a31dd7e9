# The message selection dialog, its message list loader and the please-wait window.
target_sources(halvern_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SelectMsgDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageListLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageRows.cpp
)
