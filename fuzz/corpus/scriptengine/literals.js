x = [017, 0x1F, .5, 5., 1e3, 1e, 0x, 08, '\101\x41\u0041\q\v\400', "it's", '\x4'];
y = eval('1 + 2') + Function('a', 'b', 'return a + b')(1, 2) + Array(3).length;
z = new Error('m'); e = RangeError('r'); z.message + e.name; a === b
