// The page's entry imports this module first, so it runs before the rest of the page's
// script is evaluated: the task folder the start sequence is going to open is read from
// then on, while the window is still being built.
import { readStartFolderEarly } from "./vault/early-read";

readStartFolderEarly();
