// sys.localStorage over the SQLite store in the writable directory.
const ls = sys.localStorage;
ls.clear();
__takeLog();

// Values become text: numbers with seventeen significant digits, booleans, undefined and null by name.
const conversions = [
  [0.1, '0.10000000000000001'],
  [3, '3'],
  [-2.5, '-2.5'],
  [1e21, '1e+21'],
  [true, 'true'],
  [false, 'false'],
  [undefined, 'undefined'],
  [null, 'null'],
  ['text', 'text'],
  [{ toString() { return 'custom'; } }, 'custom'],
  [[1, 2], '1,2'],
];
conversions.forEach(([value, stored], i) => {
  checkEq(ls.setItem('v' + i, value), undefined, 'setItem returns undefined');
  checkEq(ls.getItem('v' + i), stored, 'stored text of ' + String(value));
});

// Keys: numbers through the same text, undefined and null as the empty key.
ls.setItem(5, 'five');
checkEq(ls.getItem('5'), 'five', 'number key 5 is the key "5"');
ls.setItem('0.5', 'half');
checkEq(ls.getItem(0.5), 'half', 'number key 0.5 reads the key "0.5"');
ls.setItem(undefined, 'empty');
checkEq(ls.getItem(null), 'empty', 'undefined and null are both the empty key');
checkEq(ls.getItem(''), 'empty', 'the empty key');
checkEq(ls.getItem('never written'), null, 'a missing key reads null');

// Order and length.
ls.clear();
checkEq(ls.length, 0, 'length after clear');
checkEq(ls.getItem('5'), null, 'clear removed the keys');
ls.setItem('a', '1');
ls.setItem('b', '2');
checkEq(ls.key(0), 'a', 'key 0 after writing a then b');
ls.setItem('a', '3');
checkEq(ls.key(0), 'b', 'writing a again moves it to the end');
checkEq(ls.key(1), 'a', 'a is last');
checkEq(ls.key(1.9), 'a', 'the index is truncated toward zero');
checkEq(ls.key(-1), '', 'a negative index gives the empty string');
checkEq(ls.key(2), '', 'an index past the last key gives the empty string');
checkEq(ls.length, 2, 'length counts keys');
ls.length = 10;
checkEq(ls.length, 2, 'length cannot be assigned');
checkEq(Object.getOwnPropertyDescriptor(ls, 'length').set, undefined, 'length has no setter');
ls.removeItem('b');
checkEq(ls.getItem('b'), null, 'removeItem');
checkEq(ls.length, 1, 'length after removeItem');
__takeLog();

// Wrong argument counts and key types fail the call with their messages and touch nothing.
// The count line ends with where the call was made.
const countMessage =
    /^\[SE_ERROR\]  \(bindings\/manual\/jsb_quarn_manual, \d+\): Invalid number of arguments \(called at local_storage\.test\.js:\d+:\d+\)$/;
const errorCases = [
  ['getItem', () => ls.getItem(), 'JSB_localStorageGetItem', 'count'],
  ['getItem', () => ls.getItem('a', 'b'), 'JSB_localStorageGetItem', 'count'],
  ['getItem', () => ls.getItem(true), 'JSB_localStorageGetItem', 'type'],
  ['getItem', () => ls.getItem({}), 'JSB_localStorageGetItem', 'type'],
  ['getItem', () => ls.getItem(10n), 'JSB_localStorageGetItem', 'type'],
  ['setItem', () => ls.setItem('x'), 'JSB_localStorageSetItem', 'count'],
  ['setItem', () => ls.setItem('x', 'y', 'z'), 'JSB_localStorageSetItem', 'count'],
  ['setItem', () => ls.setItem(false, 'y'), 'JSB_localStorageSetItem', 'type'],
  ['removeItem', () => ls.removeItem(), 'JSB_localStorageRemoveItem', 'count'],
  ['removeItem', () => ls.removeItem([]), 'JSB_localStorageRemoveItem', 'type'],
  ['clear', () => ls.clear(1), 'JSB_localStorageClear', 'count'],
  ['key', () => ls.key(), 'JSB_localStorageKey', 'count'],
  ['key', () => ls.key(0, 1), 'JSB_localStorageKey', 'count'],
];
errorCases.forEach(([member, call, binding, kind], i) => {
  const what = member + ' case ' + i;
  checkEq(call(), undefined, what + ' returns undefined');
  const log = __takeLog();
  if (kind === 'count') {
    checkEq(log.length, 2, what + ': two lines ' + JSON.stringify(log));
    check(countMessage.test(log[0]), what + ': count message ' + JSON.stringify(log[0]));
  } else {
    checkEq(log.length, 3, what + ': three lines ' + JSON.stringify(log));
    check(/^jsb: ERROR: File bindings\/manual\/jsb_quarn_manual: Line: \d+, Function: /.test(log[0]) &&
              log[0].endsWith('Function: ' + binding + '\n'),
          what + ': source line ' + JSON.stringify(log[0]));
    checkEq(log[1], 'Error processing arguments', what + ': message');
  }
  checkEq(log[log.length - 1], 'E/ [ERROR] Failed to invoke ' + binding + '\n', what + ': the call wrapper line');
});
checkEq(ls.getItem('x'), null, 'setItem with a wrong count stored nothing');
checkEq(ls.length, 1, 'clear with an argument cleared nothing');
checkEq(ls.getItem('a'), '3', 'the data is still there');

// The data outlives the script engine: the next engine opens the same file.
ls.setItem('survivor', 'still here');
ls.setItem('level', 12);
__restartThenRun('local_storage.after-restart.js');
