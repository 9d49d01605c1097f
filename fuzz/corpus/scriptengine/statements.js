var s = '', n = 0, o = {a: 1, b: {c: 2}}, a = [1, 2, 3,];
switch (2) { case 1: s += 'a'; case 2: s += 'b'; default: s += 'd'; }
outer: for (var i = 0; i < 10; i++) { for (var j = 0; j < 10; j++) { if (i * j > 20) break outer; n++; } }
for (var k in o) s += k;
with (o) { a++; b.c--; }
do { n += 3; if (n < 50) continue; } while (false);
o.x++; a[1]--; o['a'] += 2; delete o.b;
try { n = 1; } catch (e) { n = 2; } finally { n = 3; }
throw n;
x = typeof o + (n > 2 ? 'y' : 'n') + void 0 + (1 < NaN) + ('10' < '9') + (-7 % 3) + (-1 >>> 0);
