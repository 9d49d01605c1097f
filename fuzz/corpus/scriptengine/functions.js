function counter() { var n = 0; return function () { n = n + 1; return n; }; }
var c = counter(); c(); c();
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
function update(a, b) { var s = ''; for (var i = 0; i < a; i++) s += b; return s + fib(10); }
function P(x) { this.x = x; } P.prototype.twice = function () { return this.x * 2; };
var p = new P(21); p.twice() + c();
