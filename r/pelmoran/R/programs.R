# Finding and running the programs. Every statistic comes from them; this
# file only starts them and turns what they say on standard error into R
# conditions.

program_names <- c("pelmoran", "pelmoran-prepare", "pelmoran-report",
                   "pelmoran-compare", "pelmoran-simulate", "pelmoran-study")

#' Where the programs are
#'
#' The programs are looked up, in this order, in the folder named by
#' `getOption("pelmoran.bin")`, in the folder named by the environment
#' variable `PELMORAN_BIN`, and on the `PATH`.
#'
#' @param name the program's name, such as `"pelmoran-prepare"`.
#' @return The program's full path. An error says how to build the
#'   programs when it is found nowhere.
#' @examples
#' \dontrun{
#' pelmoran_program("pelmoran")
#' }
#' @export
pelmoran_program <- function(name = "pelmoran") {
  if (!is.character(name) || length(name) != 1 || !name %in% program_names) {
    stop("unknown program: ", paste(format(name), collapse = " "),
         call. = FALSE)
  }
  folders <- c(getOption("pelmoran.bin"), Sys.getenv("PELMORAN_BIN"))
  for (folder in folders[nzchar(folders)]) {
    path <- file.path(path.expand(folder), name)
    if (file.exists(path) && !dir.exists(path)) return(normalizePath(path))
  }
  found <- Sys.which(name)
  if (nzchar(found)) return(unname(found))
  stop(sprintf(paste0(
    "the program '%s' was not found in getOption(\"pelmoran.bin\"), in ",
    "PELMORAN_BIN or on the PATH; build the programs with 'make build' at ",
    "the root of the repository and set options(pelmoran.bin = \"<repository>/build\")"),
    name), call. = FALSE)
}

# Runs a program in `wd` and returns its standard output. A status other
# than 0 becomes an R error carrying the program's own message; every
# "warning:" line on standard error becomes an R warning.
run_program <- function(name, args, wd) {
  result <- processx::run(pelmoran_program(name), args, wd = wd,
                          error_on_status = FALSE, echo = FALSE)
  lines <- split_lines(result$stderr)
  warned <- grepl("warning:", lines, fixed = TRUE)
  for (line in lines[warned]) {
    warning(sub("^warning: ", "", strip_program(line)), call. = FALSE)
  }
  if (result$status != 0) {
    said <- lines[!warned]
    if (length(said) == 0) said <- utils::tail(split_lines(result$stdout), 1)
    if (length(said) == 0) said <- sprintf("stopped with status %d", result$status)
    stop(sprintf("%s: %s", name, strip_program(paste(said, collapse = "; "))),
         call. = FALSE)
  }
  result$stdout
}

split_lines <- function(text) {
  lines <- strsplit(text, "\r?\n")[[1]]
  lines[nzchar(lines)]
}

# The programs begin their lines with their own name; the R condition
# names the program once.
strip_program <- function(line) {
  sub("^(PELMORAN|pelmoran[a-z-]*): ", "", line)
}
