// Defines one global integer and has no class for moc.
int plain_source = 0;
