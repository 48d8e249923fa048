# The tests run the programs built in the same tree, found through
# PELMORAN_BIN; without them there is nothing to test against.
skip_without_programs <- function() {
  bin <- Sys.getenv("PELMORAN_BIN")
  if (!nzchar(bin) || !file.exists(file.path(bin, "pelmoran"))) {
    skip("PELMORAN_BIN does not name a folder holding the programs")
  }
}

survey_data <- function() {
  utils::read.csv(system.file("extdata", "survey.csv", package = "pelmoran"),
                  stringsAsFactors = FALSE)
}

survey_subsets <- list(A = paste0("A", 1:5), C = paste0("C", 1:5))

# A fresh folder under the session's temporary folder, which R removes
# at the end of the session.
scratch_dir <- function() {
  dir <- tempfile("pelmoran-test")
  dir.create(dir)
  dir
}

run_raw <- function(program, args, wd) {
  processx::run(file.path(Sys.getenv("PELMORAN_BIN"), program), args, wd = wd,
                error_on_status = TRUE)
}
