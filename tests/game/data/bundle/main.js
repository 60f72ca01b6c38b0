// Launch fixture: reports the life cycle and exits once closed.
console.info('gamefixture: main ran, window ' + jsb.window.innerWidth + 'x' + jsb.window.innerHeight);
jsb.onOrientationChanged = function (e) { console.info('gamefixture: orientation ' + e.orientation); };
jsb.onResize = function (e) { console.info('gamefixture: resize ' + e.width + 'x' + e.height + ' ' + e.windowId); };
jsb.onMemoryWarning = function () { console.info('gamefixture: memory warning'); };
jsb.onClose = function () { console.info('gamefixture: close'); __exit(); };
