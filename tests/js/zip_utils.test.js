// jsb.zipUtils from script: inflating zlib data from buffers and views, gzip and argument checks.
const zlibHello = [120, 156, 203, 72, 205, 201, 201, 87, 200, 64, 39, 1, 104, 3, 8, 177];
const text = bytes => String.fromCharCode(...new Uint8Array(bytes));

const buffer = new Uint8Array(zlibHello).buffer;
const out = jsb.zipUtils.inflateMemory(buffer);
check(out instanceof ArrayBuffer, 'inflateMemory returns an ArrayBuffer');
checkEq(text(out), 'hello hello hello hello', 'inflated text');

// Only the view's bytes are inflated, not the surrounding buffer.
const big = new Uint8Array(4 + zlibHello.length + 3);
big.fill(0xEE);
big.set(zlibHello, 4);
const view = new Uint8Array(big.buffer, 4, zlibHello.length);
checkEq(text(jsb.zipUtils.inflateMemory(view)), 'hello hello hello hello', 'a view at an offset');
checkEq(text(jsb.zipUtils.inflateMemory(view, 4)), 'hello hello hello hello', 'with a small length hint');

checkEq(jsb.zipUtils.inflateMemory(new Uint8Array([1, 2, 3, 4, 5])), null, 'not zlib data');
checkEq(jsb.zipUtils.inflateMemory(buffer, 'x'), undefined, 'a string hint is refused');
checkEq(jsb.zipUtils.inflateMemory(buffer, 1, 2), undefined, 'three arguments are refused');
checkEq(jsb.zipUtils.inflateMemory(5), undefined, 'a number is not byte input');

const gz = new Uint8Array([31, 139, 8, 0, 0, 0, 0, 0, 2, 3, 75, 175, 82, 40, 73, 173, 40, 1, 0, 109, 212, 202, 162, 7, 0, 0, 0]);
checkEq(jsb.zipUtils.isGZipBuffer(gz), true, 'gzip magic');
checkEq(jsb.zipUtils.isGZipBuffer(new Uint8Array([31])), false, 'one byte is not gzip');
checkEq(text(jsb.zipUtils.inflateMemory(gz)), 'gz text', 'gzip streams inflate too');
checkEq(jsb.zipUtils.isGZipFile(5), undefined, 'a number path is refused');
checkEq(jsb.zipUtils.isQNZBuffer(new Uint8Array([81, 78, 90, 33])), false, 'a bare magic is not a container');
checkEq(jsb.zipUtils.setPvrEncryptionKeyPart(7, 1), undefined, 'key part 7 is refused');
