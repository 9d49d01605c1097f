# The layers of Quelt from the bottom up, and the libraries of each: the one
# place that says which way the program depends. A library may link libraries
# of its own layer and of the layers below it, never of a layer above; the
# include_layering test (cmake/CheckLayering.cmake) fails on a link that
# points up this list and on a library that has no place in it. Within a
# layer the links themselves give the order (they may not form a cycle).
#
# A new library gets a place here in the layer its purpose belongs to; if it
# then needs a link upward, the code that needs it is in the wrong layer (or
# the question should go through a Services interface of the lower layer,
# answered in app/ProgramHooks.cpp).
set(QUELT_LAYERS
  platform foundation debuginfo coremodule programdb target symbols commands
  ui scripting windows dialogs mainwindow session app)

# Our own layers in place of platform components, loaded or linked from below
# everything else: the crash hook, the probe library and the plug-ins with
# their interfaces (platform/), and the shared precompiled header.
set(QUELT_LAYER_platform
  quelt_pch quelt_crashhook quelt_platform_common quelt_probe_api Traxo_x64
  quelt_coreplugin_api quelt_coreplugin_common quelt_core_arm quelt_core_riscv
  quelt_rtosplugin_api quelt_rtosplugin_common quelt_rtos_kernel quelt_rtos_freertos)
# Start-up options, formatting, diagnostics, message log, settings, paths.
set(QUELT_LAYER_foundation quelt_foundation)
# ELF and DWARF readers, program open and close.
set(QUELT_LAYER_debuginfo quelt_debuginfo)
# The core module and the core support plug-in host (target/).
set(QUELT_LAYER_coremodule quelt_coremodule)
# The symbol database and its queries (debuginfo/symbollayer/).
set(QUELT_LAYER_programdb quelt_symbollayer)
# The device session: device thread, jobs, events, data manager.
set(QUELT_LAYER_target quelt_target)
# Types, symbols and values, the expression evaluator, the call stack.
set(QUELT_LAYER_symbols quelt_symbols)
# The project-script interpreter, the command catalogue, the project.
set(QUELT_LAYER_commands quelt_commands)
# The window framework and shared widgets.
set(QUELT_LAYER_ui quelt_ui quelt_ui_resources_1 quelt_ui_resources_2)
# The ECMAScript engine, the script and RTOS plug-in hosts, the RTOS window.
set(QUELT_LAYER_scripting quelt_script_engine quelt_script_plugins quelt_rtos)
# The debug windows (views/), with the console, the new-project wizard and
# the call stack window, which are windows built on the framework although
# their folders (commands/console, commands/wizard, symbols/callstack) lie
# with the code they show.
set(QUELT_LAYER_windows
  quelt_console quelt_wizard quelt_callstack_window
  quelt_breakpoint_records quelt_views_trace quelt_views_source quelt_breakpoints
  quelt_datawindows quelt_registerfiles quelt_registermodel quelt_memmap
  quelt_memoryviews quelt_memoryusage quelt_hexedit quelt_codeprofile
  quelt_insttrace quelt_callgraph quelt_timeline_samples quelt_timeline_calls
  quelt_timeline_plot quelt_timeline quelt_terminal)
# The configuration dialogs.
set(QUELT_LAYER_dialogs quelt_dialogs quelt_probe_settings_dialog)
# The main window: form, actions, docks, layout.
set(QUELT_LAYER_mainwindow quelt_mainwindow)
# The debug session: action handlers, connect, download, run control.
set(QUELT_LAYER_session quelt_session)
# The composition root: the program, which installs every hook.
set(QUELT_LAYER_app quelt_app quelt MakeUserGuide)
