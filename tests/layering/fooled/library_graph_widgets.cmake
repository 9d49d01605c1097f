# The same tree with the device session linking Qt's widget module, and the
# module's headers named (as quelt_write_library_graph names them), so that
# the includes of them below the window framework are found; the window
# framework links and includes them freely.
include(${CMAKE_CURRENT_LIST_DIR}/library_graph.cmake)
set(LAYER_quelt_target_QT Core Gui Widgets)
set(LAYER_quelt_ui_QT Core Gui Widgets)
set(LAYER_QT_WIDGETS_HEADERS QApplication QWidget QtWidgets qwidget.h)
