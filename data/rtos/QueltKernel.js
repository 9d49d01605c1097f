// RTOS awareness script for the small cooperative kernel of the test
// firmware (Cortex-M and RV32): the running task, the ready list and the
// delayed list of the kernel record qk. A task's registers come from the
// context qk_switch saved on its stack. Values read from the target are not
// trusted: every list walk ends after 64 tasks or at a task met before.
var MAX_TASKS = 64;
var riscv = false;

function getOSName() { return "QueltKernel"; }

function init() {
  Threads.newqueue("Task List");
  Threads.setColumns("ID", "Name", "Priority", "Status", "Stack Pointer");
  Threads.setSortByNumber("Priority", true);
}

function hex(value) {
  var text = (value >>> 0).toString(16).toUpperCase();
  while (text.length < 8) text = "0" + text;
  return text;
}

// A task's name: at most 32 characters (a name need not end within them),
// the unprintable ones shown as "?". findByte cannot tell a name that ends
// at once from one that does not end, so the bytes are read as they are.
function text(address) {
  var bytes = TargetInterface.peekBytes(address, 32), s = "";
  if (!bytes) return "<unreadable name>";
  for (var i = 0; i < 32 && bytes[i] != 0; i++)
    s += bytes[i] >= 32 && bytes[i] < 127 ? String.fromCharCode(bytes[i]) : "?";
  return s;
}

// Offsets of struct qk_task and struct qk_kernel (see kernel.h). A task
// whose saved stack pointer lies outside its stack is no task record.
function addTask(task, status, seen) {
  var sp = TargetInterface.peekWord(task), base = TargetInterface.peekWord(task + 28);
  var words = TargetInterface.peekWord(task + 32);
  if (words == 0 || words > 0x100000 || (status != "Running" && (sp < base || sp - base >= words * 4)))
    return false;
  seen.push(task);
  Threads.add(hex(task), text(TargetInterface.peekWord(task + 4)), TargetInterface.peekWord(task + 8), status,
              status == "Running" ? "" : "0x" + hex(sp + (riscv ? 64 : 36)), status == "Running" ? 0 : task);
  return true;
}

function listError() {
  Threads.add("", "<task list error>", "", "list loops, does not end or holds no task", "", null);
}

function contains(list, value) {
  for (var i = 0; i < list.length; i++)
    if (list[i] == value) return true;
  return false;
}

function addList(head, status, seen) {
  var task = TargetInterface.peekWord(head);
  for (var n = 0; task != 0; n++) {
    if (n >= MAX_TASKS || contains(seen, task) || !addTask(task, status, seen)) {
      listError();
      return;
    }
    task = TargetInterface.peekWord(task + 20);
  }
}

function update() {
  Threads.clear();
  riscv = TargetInterface.peekWord(Debug.evaluate("&qk_arch")) == 1;
  var qk = Debug.evaluate("&qk"), seen = [];
  var current = TargetInterface.peekWord(qk);
  if (current != 0 && !addTask(current, "Running", seen)) {
    listError();
    return;
  }
  addList(qk + 4, "Ready", seen);
  addList(qk + 8, "Waiting", seen);
}

// Register numbers are the unwinder's: Cortex-M r0-r15, RV32 x0-x31 and pc.
function getregs(task) {
  var sp = TargetInterface.peekWord(task), regs = [], i;
  if (riscv) {
    for (i = 0; i <= 32; i++) regs[i] = 0;
    regs[32] = TargetInterface.peekWord(sp);
    regs[2] = sp + 64;
    regs[8] = TargetInterface.peekWord(sp + 4);
    regs[9] = TargetInterface.peekWord(sp + 8);
    for (i = 0; i < 10; i++) regs[18 + i] = TargetInterface.peekWord(sp + 12 + 4 * i);
    return regs;
  }
  for (i = 0; i < 16; i++) regs[i] = 0;
  for (i = 0; i < 8; i++) regs[4 + i] = TargetInterface.peekWord(sp + 4 * i);
  regs[13] = sp + 36;
  regs[15] = TargetInterface.peekWord(sp + 32) & ~1;
  return regs;
}
