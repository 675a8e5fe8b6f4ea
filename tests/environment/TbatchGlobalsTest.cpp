// Placeholder until the application environment tests land.
