// The parent project's own target Platform.
int ParentColumns() { return 80; }
