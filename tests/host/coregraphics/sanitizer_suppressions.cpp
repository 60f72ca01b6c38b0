// Third-party noise the sanitizers cannot tell from our own faults:
// - fontconfig keeps its configuration and font lists for the life of the process and never frees some of
//   them (LeakSanitizer);
// - pango matches fonts on a helper thread and hands the results over through glib's locks, which are not
//   instrumented, so ThreadSanitizer sees the handover as a race inside those libraries.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\n";
}
extern "C" const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libpango\nrace:libglib\ncalled_from_lib:libpangoft2-1.0.so\n"
         "called_from_lib:libfontconfig.so\ncalled_from_lib:libglib-2.0.so\n";
}
