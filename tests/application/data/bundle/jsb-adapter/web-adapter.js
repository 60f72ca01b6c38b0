// Start-up fixture: reports that it ran and what the window-size globals hold.
console.info('fixture: adapter ran, window ' + jsb.window.innerWidth + 'x' + jsb.window.innerHeight);
