// The render-graph bundle needs no web names.
