# The layers of Quelt from the bottom up, and the libraries of each: the one
# place that says which way the program depends. A library may link libraries
# of its own layer and of the layers below it, never of a layer above; the
# include_layering test (cmake/CheckLayering.cmake) fails on a link that
# points up this list, on a library that has no place in it, and on a
# library whose folder is not one of its layer's (the folders are listed at
# the end). Within a layer the links themselves give the order (they may not
# form a cycle).
#
# A new library gets a place here in the layer its purpose belongs to, and a
# folder under that layer's; if it then needs a link upward, the code that
# needs it is in the wrong layer (or the question should go through a
# Services interface of the lower layer, answered in app/ProgramHooks.cpp).
set(QUELT_LAYERS
  platform foundation debuginfo coremodule programdb target symbols commands
  ui scripting windows dialogs mainwindow session app)

# Our own layers in place of platform components, loaded or linked from below
# everything else: the crash hook, the probe library and the plug-ins with
# their interfaces (platform/), and the shared precompiled header.
set(QUELT_LAYER_platform
  quelt_pch quelt_crashhook quelt_platform_common quelt_probe_api Traxo_x64
  quelt_coreplugin_api quelt_coreplugin_common quelt_core_arm quelt_core_riscv
  quelt_rtosplugin_api quelt_rtosplugin_common quelt_rtos_kernel quelt_rtos_freertos_common
  quelt_rtos_freertos quelt_rtos_freertos_cm4f quelt_rtos_freertos_cm7 quelt_rtos_freertos_cm0
  quelt_rtos_freertos_cm33)
# Start-up options, formatting, diagnostics, message log, settings, paths.
set(QUELT_LAYER_foundation quelt_foundation)
# ELF and DWARF readers, program open and close.
set(QUELT_LAYER_debuginfo quelt_debuginfo)
# The core module and the core support plug-in host (target/).
set(QUELT_LAYER_coremodule quelt_coremodule)
# The symbol database and its queries (debuginfo/symbollayer/).
set(QUELT_LAYER_programdb quelt_symbollayer)
# The device session: device thread, jobs, events, data manager; and what
# the target's trace and sampling give, its memory map, the debug snapshot
# file format and the semihosting service, without a window (target/trace/
# with the call blocks over the trace in target/trace/calls/,
# target/samples/, target/memmap/, target/snapshot/, target/semihost/).
set(QUELT_LAYER_target
  quelt_target quelt_trace quelt_trace_calls quelt_samples quelt_memmap quelt_snapshot
  quelt_semihost)
# Types, symbols and values, the expression evaluator, the call stack; the
# register descriptions (symbols/registers/), which sit on the types; the
# assembler-source export of the program (symbols/asmexport/).
set(QUELT_LAYER_symbols quelt_symbols quelt_registerfiles quelt_asm_export)
# The project-script interpreter, the command catalogue, the project; the
# breakpoint records and their text forms (commands/breakpoints/).
set(QUELT_LAYER_commands quelt_commands quelt_breakpoint_records)
# The window framework and shared widgets.
set(QUELT_LAYER_ui quelt_ui quelt_ui_resources_1 quelt_ui_resources_2)
# The ECMAScript engine, the script and RTOS plug-in hosts.
set(QUELT_LAYER_scripting quelt_script_engine quelt_script_plugins quelt_rtos_host)
# The debug windows and the new-project wizard (views/).
set(QUELT_LAYER_windows
  quelt_console quelt_wizard quelt_callstack_window quelt_rtos
  quelt_views_source quelt_breakpoints
  quelt_datawindows quelt_registermodel
  quelt_memoryviews quelt_memoryusage quelt_hexedit quelt_codeprofile
  quelt_insttrace quelt_callgraph
  quelt_timeline_plot quelt_timeline quelt_terminal)
# The configuration dialogs.
set(QUELT_LAYER_dialogs quelt_dialogs quelt_probe_settings_dialog)
# The main window: form, actions, docks, layout.
set(QUELT_LAYER_mainwindow quelt_mainwindow)
# The debug session: action handlers, connect, download, run control.
set(QUELT_LAYER_session quelt_session)
# The composition root: the program, which installs every hook.
set(QUELT_LAYER_app quelt_app quelt MakeUserGuide)

# The lowest layer that may use Qt's widget module: the layers below it link
# Qt6::Widgets not at all and include none of its headers.
set(QUELT_WIDGETS_LAYER ui)
# The lowest layer that may use Qt's graphics module (QtGui: the actions and
# key sequences of the command catalogue, colours): the layers below it link
# Qt6::Gui not at all and include none of its headers, so that the programs
# without windows (the benchmarks, the tools, the open of a program) load
# QtCore alone. They hold colours as RgbaColor (foundation/RgbaColor.h).
set(QUELT_GUI_LAYER commands)

# The folders of each layer: a library lives in one of its layer's folders
# or below it, and a folder belongs to the layer naming the longest folder
# above it (so debuginfo/symbollayer is the program database's, not the
# readers'). The core module and the device session share target/; the
# shared precompiled header is the root's (".").
set(QUELT_LAYER_FOLDERS_platform . platform)
set(QUELT_LAYER_FOLDERS_foundation foundation)
set(QUELT_LAYER_FOLDERS_debuginfo debuginfo)
set(QUELT_LAYER_FOLDERS_coremodule target)
set(QUELT_LAYER_FOLDERS_programdb debuginfo/symbollayer)
set(QUELT_LAYER_FOLDERS_target target)
set(QUELT_LAYER_FOLDERS_symbols symbols)
set(QUELT_LAYER_FOLDERS_commands commands)
set(QUELT_LAYER_FOLDERS_ui ui)
set(QUELT_LAYER_FOLDERS_scripting scripting)
set(QUELT_LAYER_FOLDERS_windows views)
set(QUELT_LAYER_FOLDERS_dialogs dialogs)
set(QUELT_LAYER_FOLDERS_mainwindow mainwindow)
set(QUELT_LAYER_FOLDERS_session session)
# The user guide's build tool turns the README into the installed manual.
set(QUELT_LAYER_FOLDERS_app app data/userguide)
