console.info('gamefixture: adapter ran');
