// Start-up fixture: reports that it ran and records what the engine sends.
console.info('fixture: main ran');
globalThis.ticks = [];
globalThis.gameTick = function (ms) { ticks.push(ms); };
jsb.onClose = function () { console.info('fixture: onClose'); };
jsb.onRestartVM = function () { console.info('fixture: onRestartVM'); };
