// Placeholder until the file tests land.
