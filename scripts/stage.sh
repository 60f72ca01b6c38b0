# Sourced by scripts/test and scripts/fuzz: prints each stage's wall and CPU time, so a slow stage shows at once.
#   stage_begin; ...; stage_end NAME
# CPU is user+system of every finished child process of this shell (compilers, linkers, test programs).
_stage_cpu() {
  # Fields 16 and 17 of /proc/PID/stat: waited-for children's user and system time, in clock ticks.
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.0f", ($16 + $17) / hz }' "/proc/$$/stat"
}
stage_begin() {
  _stage_wall0=$(date +%s)
  _stage_cpu0=$(_stage_cpu)
}
stage_end() {
  echo "stage $1: $(( $(date +%s) - _stage_wall0 ))s wall, $(( $(_stage_cpu) - _stage_cpu0 ))s CPU"
}
