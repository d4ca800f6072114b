// The parent project's own target sumwise, which the command's target must not meet.
int ParentSums() { return 2; }
