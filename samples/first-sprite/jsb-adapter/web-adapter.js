// The web names code written for browsers expects would go here; these samples need none.
