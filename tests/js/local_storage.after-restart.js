// Second half of local_storage.test.js, in a restarted script engine: a new sys.localStorage object over
// the same file.
checkEq(sys.localStorage.getItem('survivor'), 'still here', 'a value written before the restart');
checkEq(sys.localStorage.getItem('level'), '12', 'a number written before the restart');
checkEq(sys.localStorage.key(0), 'a', 'the order of keys survives');
checkEq(sys.localStorage.length, 3, 'the count survives');
sys.localStorage.clear();
