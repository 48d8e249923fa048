test_that("simulated answers are those of the simulator's problem file", {
  skip_without_programs()
  options <- list(records = 150, items = 7, subsets = 2, categories = 4, seed = 11,
                  primary_only = 1, missing = 0.1, weights = "random")
  sim <- do.call(simulate_pelmoran, options)
  expect_identical(dim(sim$data), c(150L, 8L))
  expect_identical(names(sim$data), c(paste0("I", 1:7), "weight"))
  expect_identical(sim$subsets, list(S1 = c("I1", "I2", "I3"), S2 = c("I4", "I5", "I6")))
  expect_identical(nrow(sim$truth), 7L)
  answers <- unlist(sim$data[1:7])
  expect_true(all(answers[!is.na(answers)] %in% 1:4))
  expect_true(mean(is.na(answers)) > 0.05 && mean(is.na(answers)) < 0.15)
  expect_identical(simulate_pelmoran(records = 150, items = 7, subsets = 2, seed = 11,
                                     primary_only = 1, missing = 0.1,
                                     weights = "random")$data, sim$data)

  # The data frame fitted through the preparer is the very data of the
  # simulator's file fitted as it is: the results' fingerprint of the
  # codes and weights of every record is the same.
  dir <- scratch_dir()
  args <- c("-o", "direct", "--records", "150", "--items", "7", "--subsets", "2",
            "--categories", "4", "--seed", "11", "--primary-only", "1",
            "--missing", "0.1", "--weights", "random", "--cycles", "3")
  run_raw("pelmoran-simulate", args, dir)
  run_raw("pelmoran", c("--quiet", "direct"), dir)
  direct <- jsonlite::read_json(file.path(dir, "direct.json"))
  fit <- suppressWarnings(pelmoran(sim$data, subsets = sim$subsets, primary_only = "I7",
                                   weights = "weight", cycles = 3))
  expect_identical(fit$results$problem$data_digest, direct$problem$data_digest)
  expect_equal(fit$results$problem$total_frequency, sum(sim$data$weight), tolerance = 1e-12)
})

test_that("simulation options are checked by the simulator", {
  skip_without_programs()
  expect_error(simulate_pelmoran(categories = 1), "^pelmoran-simulate: ")
  expect_error(simulate_pelmoran(from_zero = TRUE), "chosen by simulate_pelmoran")
})

test_that("a study returns its collected tables", {
  skip_without_programs()
  design <- list(
    title = "a small study", master_seed = 5, replications = 2,
    max_cycles = 200, tolerance = 0.001,
    factors = list(records = c(200, 300), subsets = 2, items_per_subset = 3,
                   categories = 3, structure = "bifactor",
                   primary_loadings = list(c(0.5, 0.7)),
                   specific_loadings = list(c(0.4, 0.5))),
    fit = list(list(name = "uni", structure = "unidimensional", item_model = "graded")))
  dir <- scratch_dir()
  tables <- pelmoran_study(design, dir = file.path(dir, "from-list"), jobs = 1)
  expect_true(all(c("fits", "parameters") %in% names(tables)))
  expect_identical(tables$fits$records, c(200L, 300L))
  expect_identical(tables$fits$replications, c(2L, 2L))

  # The same design from its file, and the tables as the program wrote them.
  file <- file.path(dir, "design.json")
  jsonlite::write_json(design, file, auto_unbox = TRUE, digits = NA)
  json <- readLines(file)
  json <- sub('"subsets":2', '"subsets":[2]', json, fixed = TRUE)
  for (name in c("items_per_subset", "categories")) {
    json <- sub(sprintf('"%s":3', name), sprintf('"%s":[3]', name), json, fixed = TRUE)
  }
  json <- sub('"structure":"bifactor"', '"structure":["bifactor"]', json, fixed = TRUE)
  writeLines(json, file)
  again <- pelmoran_study(file, dir = file.path(dir, "from-file"))
  expect_identical(again, tables)
  written <- utils::read.csv(file.path(dir, "from-file", "study.fits.csv"),
                             colClasses = "character")
  expect_identical(names(again$fits), names(written))
  expect_identical(as.character(again$fits$mean_cycles), written$mean_cycles)
  expect_error(pelmoran_study(file.path(dir, "nosuch.json")), "no design file")
})
