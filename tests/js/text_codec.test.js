// TextEncoder and TextDecoder: UTF-8 both ways, the label check and argument checks.
const enc = new TextEncoder();
checkEq(enc.encoding, 'utf-8');
const bytes = enc.encode('\u00e9');
check(bytes instanceof Uint8Array, 'encode gives a Uint8Array');
checkEq(Array.from(bytes).join(','), '195,169', 'e-acute is 0xC3 0xA9');

const dec = new TextDecoder('utf-16');
checkEq(dec.encoding, 'utf-8', 'any label still decodes as UTF-8');
checkEq(dec.fatal, false);
checkEq(dec.ignoreBOM, false);
checkEq(dec.decode(bytes), '\u00e9', 'round trip');
checkEq(dec.decode(new Uint8Array(new Uint8Array([0x61, 0x62, 0x63, 0x64]).buffer, 1, 2)), 'bc', 'only the view');
checkEq(dec.decode('not bytes'), undefined, 'a string is refused');
checkEq(enc.encode(5), undefined, 'a number is refused');
checkEq(enc.encode(), undefined, 'no argument is refused');
