// Placeholder until the geometry tests land.
