// Natives over long texts and arrays: each ends at the step budget.
var s = 'ab';
while (s.length < 2097152) s += s;
var parts = s.split('');
var more = s.replace('a', 'xyz');
var at = s.lastIndexOf(s.substring(0, 100000) + 'c');
var a = [];
a.length = 100000000;
a.sort();
a.join('-');
for (var k in parts) {}
eval(s.replace('ab', ';'));
